/*
 * Checks how ReadEndpointSettings turns environment variables into endpoint settings: the stream
 * length and pacing, which are read or refused with the variable named; the profile and output
 * paths; and the profiles that an input or capture profile fills in. Each test sets its variables
 * through ScopedVariable objects, which must outlive the ReadEndpointSettings call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "endpoint_settings.h"

namespace {

using virtual_endpoint::Pacing;

// Sets an environment variable of this process for the life of a test; null leaves it unset.
class ScopedVariable {
  public:
    // _putenv with "NAME=" removes the variable, so a null value and an empty string both leave it
    // unset.
    ScopedVariable(const std::string& name, const char* value) : name_(name) {
        _putenv((name_ + "=" + (value != nullptr ? value : "")).c_str());
    }
    // Removes the variable instead of restoring an earlier value, so the tests assume these
    // variables are unset beforehand.
    ~ScopedVariable() { _putenv((name_ + "=").c_str()); }

  private:
    std::string name_;
};

struct LengthCase {
    const char* seconds;
    const char* pacing;
    double expectedSeconds;
    Pacing expectedPacing;
    // Never null: rows that expect success use "".
    const char* errorNames;  // the variable an error must name; empty: no error
};

class StreamLengthSettings : public testing::TestWithParam<LengthCase> {};

TEST_P(StreamLengthSettings, AreReadOrRefusedWithTheVariableNamed) {
    const LengthCase& row = GetParam();
    const ScopedVariable seconds("EXCLUSIVE_TONE_ENDPOINT_SECONDS", row.seconds);
    const ScopedVariable pacing("EXCLUSIVE_TONE_ENDPOINT_PACING", row.pacing);
    const endpoint_dll::SettingsReading reading = endpoint_dll::ReadEndpointSettings();
    // On an error only the message is checked; the expected length and pacing of such rows are not
    // compared.
    if (*row.errorNames != '\0') {
        EXPECT_NE(reading.error.find(row.errorNames), std::string::npos) << reading.error;
        return;
    }
    EXPECT_EQ(reading.error, "");
    EXPECT_EQ(reading.settings.length.seconds, row.expectedSeconds);
    EXPECT_EQ(reading.settings.length.pacing, row.expectedPacing);
}

// With both variables unset the defaults are 5 s in real time, and "fast" means on demand. Zero,
// negative, unit-suffixed, too-large and nan lengths are refused. Pacing names are case sensitive,
// so "Fast" is refused.
INSTANTIATE_TEST_SUITE_P(
    Rows, StreamLengthSettings,
    testing::Values(LengthCase{nullptr, nullptr, 5.0, Pacing::kRealTime, ""},
                    LengthCase{"0.25", "fast", 0.25, Pacing::kOnDemand, ""},
                    LengthCase{"2", "real-time", 2.0, Pacing::kRealTime, ""},
                    LengthCase{"0", nullptr, 0, Pacing::kRealTime, "_SECONDS"},
                    LengthCase{"-1", nullptr, 0, Pacing::kRealTime, "_SECONDS"},
                    LengthCase{"1s", nullptr, 0, Pacing::kRealTime, "_SECONDS"},
                    LengthCase{"1e9", nullptr, 0, Pacing::kRealTime, "_SECONDS"},
                    LengthCase{"nan", nullptr, 0, Pacing::kRealTime, "_SECONDS"},
                    LengthCase{nullptr, "slow", 0, Pacing::kRealTime, "_PACING"},
                    LengthCase{nullptr, "Fast", 0, Pacing::kRealTime, "_PACING"}));

TEST(EndpointSettings, NameTheProfileAndTheOutputFiles) {
    const ScopedVariable profile("EXCLUSIVE_TONE_ENDPOINT_PROFILE", "busy");
    const ScopedVariable wav("EXCLUSIVE_TONE_ENDPOINT_WAV", "Z:\\tmp\\tone.wav");
    const ScopedVariable log("EXCLUSIVE_TONE_ENDPOINT_LOG", "Z:\\tmp\\calls.log");
    const endpoint_dll::EndpointSettings settings = endpoint_dll::ReadEndpointSettings().settings;
    EXPECT_EQ(settings.profile, "busy");
    EXPECT_EQ(settings.wavPath, "Z:\\tmp\\tone.wav");
    EXPECT_EQ(settings.logPath, "Z:\\tmp\\calls.log");
}

}  // namespace

struct CaptureCase {
    const char* profile;
    const char* captureProfile;
    const char* input;
    // An empty string means no profile is chosen.
    const char* expectedProfile;
    const char* expectedCaptureProfile;
};

class CaptureSettings : public testing::TestWithParam<CaptureCase> {};

// An input or a capture profile alone brings the default of the other device's profile, and
// of the capture one; neither leaves the endpoint without a capture device.
TEST_P(CaptureSettings, FillInTheProfilesAnInputNeeds) {
    const CaptureCase& row = GetParam();
    const ScopedVariable profile("EXCLUSIVE_TONE_ENDPOINT_PROFILE", row.profile);
    const ScopedVariable capture("EXCLUSIVE_TONE_ENDPOINT_CAPTURE_PROFILE", row.captureProfile);
    const ScopedVariable input("EXCLUSIVE_TONE_ENDPOINT_INPUT", row.input);
    const endpoint_dll::EndpointSettings settings = endpoint_dll::ReadEndpointSettings().settings;
    EXPECT_EQ(settings.profile, row.expectedProfile);
    EXPECT_EQ(settings.captureProfile, row.expectedCaptureProfile);
    // The input path is passed through as given, or empty when the variable is unset.
    EXPECT_EQ(settings.inputPath, row.input != nullptr ? row.input : "");
}

// With nothing set both profiles stay empty. An input alone brings typical-hd and digital-input,
// and a capture profile alone brings typical-hd. Profiles that are given explicitly are kept.
INSTANTIATE_TEST_SUITE_P(
    Rows, CaptureSettings,
    testing::Values(CaptureCase{nullptr, nullptr, nullptr, "", ""},
                    CaptureCase{"busy", nullptr, nullptr, "busy", ""},
                    CaptureCase{nullptr, nullptr, "Z:\\in.wav", "typical-hd", "digital-input"},
                    CaptureCase{nullptr, "removed", nullptr, "typical-hd", "removed"},
                    CaptureCase{"usb-16bit", "removed", "Z:\\in.wav", "usb-16bit", "removed"}));
