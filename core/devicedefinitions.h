// The built-in device kinds: their definitions in registration order (a main list and the
// small attachable devices), registration with the device manager, and the binding of each
// kind to the factory of its device. A kind whose device is not built yet makes a
// placeholder device that keeps its settings, so that a saved configuration survives, and
// says through its error status that it is not emulated.
#pragma once

#include <core/device.h>

#include <cstddef>

class QVDeviceManager;

// Adds every built-in definition in order, then lets the front end register its device
// configuration pages.
void QVRegisterDevices(QVDeviceManager& manager);

// The built-in definition with the tag, or null. A device's GetDeviceInfo hands this out.
const QVDeviceDefinition* QVGetBuiltInDeviceDefinition(const char* tag);

// Makes the kind with the tag create its devices through the factory (null returns it to
// the placeholder). False when no built-in kind has the tag. Called at start-up by the code
// that implements the device, before devices are created.
bool QVBindDeviceFactory(const char* tag, QVDeviceDefinition::FactoryFn factory);

// Whether the built-in kind with the tag has its device (a factory is bound); false for the
// placeholders and for tags of no built-in kind.
bool QVIsDeviceEmulated(const char* tag);

// The error text of a placeholder device.
inline constexpr const wchar_t* kQVDeviceNotEmulatedMessage = L"This device is not emulated in this build.";
