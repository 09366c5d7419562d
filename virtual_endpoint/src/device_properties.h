#pragma once

#include "com_object.h"

namespace virtual_endpoint {

// A device's property store as IMMDevice::OpenPropertyStore opens it for reading: the
// friendly name, and no other property.
class DeviceProperties : public ComObject<IPropertyStore> {
  public:
    DeviceProperties(std::shared_ptr<State> state, const wchar_t* friendlyName)
        : ComObject(std::move(state), "IPropertyStore"), friendlyName_(friendlyName) {}

    HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override;
    HRESULT STDMETHODCALLTYPE GetAt(DWORD index, PROPERTYKEY* key) override;
    HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override;
    HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override;
    HRESULT STDMETHODCALLTYPE Commit() override;

  private:
    const wchar_t* const friendlyName_;
};

// The names the devices go by in the system's sound settings.
extern const wchar_t kFriendlyName[];
extern const wchar_t kCaptureFriendlyName[];
inline const wchar_t* FriendlyName(EDataFlow flow) {
    return flow == eCapture ? kCaptureFriendlyName : kFriendlyName;
}

}  // namespace virtual_endpoint
