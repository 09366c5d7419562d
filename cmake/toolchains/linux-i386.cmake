# 32-bit x86 Linux, to prove the shipped 32-bit arithmetic natively. Tests run directly where
# this kernel runs 32-bit code, and through qemu's user-mode emulator where it does not.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -static")
execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../../scripts/runs-32bit-code
                RESULT_VARIABLE runs_32bit_code OUTPUT_QUIET ERROR_QUIET)
if(NOT runs_32bit_code EQUAL 0)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386-static)
endif()
