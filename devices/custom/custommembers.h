// Reading the members of a description's data objects: each lookup takes a member out of the
// list, so that what is left at the end is unexpected; errors are QVVMCompileError located at
// the value concerned (or at the object for absent and unexpected members).
#pragma once

#include <devices/custom/customdevice.h>

#include <optional>
#include <vector>

class QVDeviceCustom::MemberParser {
public:
    // "Expected data object" unless the value is one.
    explicit MemberParser(const QVVMDataValue& object);

    const QVVMDataValue& Required(const char* name);
    const QVVMDataValue* Optional(const char* name);
    std::optional<bool> OptionalBool(const char* name);
    std::optional<sint32> OptionalSint32(const char* name);
    uint32 RequiredUint32(const char* name);
    const char* RequiredString(const char* name);
    const char* RequiredStringValue(const char* name) { return RequiredString(name); }
    void AssertNoUnused();

    const QVVMDataValue& Object() const { return mObject; }
    // The value last looked up (the object before any).
    const QVVMDataValue& Current() const { return *mpCurrent; }

private:
    const QVVMDataValue& mObject;
    const QVVMDataValue* mpCurrent;
    std::vector<const QVVMDataMember*> mMembers;
};

// An integer used as a boolean ("Expected boolean value").
bool QVCustomParseBool(const QVVMDataValue& value);
// A non-negative integer ("Value out of range").
uint32 QVCustomParseUint(const QVVMDataValue& value);
// A string ("Value out of range").
const char* QVCustomParseString(const QVVMDataValue& value);
