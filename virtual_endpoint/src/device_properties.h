#pragma once

#include "com_object.h"

namespace virtual_endpoint {

// The device's property store as IMMDevice::OpenPropertyStore opens it for reading: the
// friendly name, and no other property.
class DeviceProperties : public ComObject<IPropertyStore> {
  public:
    explicit DeviceProperties(std::shared_ptr<State> state)
        : ComObject(std::move(state), "IPropertyStore") {}

    HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override;
    HRESULT STDMETHODCALLTYPE GetAt(DWORD index, PROPERTYKEY* key) override;
    HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override;
    HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override;
    HRESULT STDMETHODCALLTYPE Commit() override;
};

// The name the device goes by in the system's sound settings.
extern const wchar_t kFriendlyName[];

}  // namespace virtual_endpoint
