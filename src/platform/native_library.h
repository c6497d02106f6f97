#pragma once
// The device's own native code beside the engine (on a phone: Java classes in the
// application). Game code makes an object of a named native class and calls its methods by
// name with plain arguments, as the engine's Java bridge does. Calls return at once; the
// native side answers later, on the main loop, by sending a named message with one text
// argument to a scene object it was told the name of.
//
// The binding is installed by the program or a test (the sandbox provides one). With none
// installed no native class exists, and New() gives null.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace engine {

// One argument of a native call: the engine's string, int, long and boolean.
using NativeArg = std::variant<std::string, std::int32_t, std::int64_t, bool>;
using NativeArgs = std::vector<NativeArg>;

class NativeObject {
public:
    virtual ~NativeObject() = default;
    // A method without a result. A method the class does not have, or an argument list that
    // does not match its signature, is logged by the binding and does nothing.
    virtual void Call(const std::string& method, const NativeArgs& args = {}) = 0;
    // A method with a boolean result; false where Call would do nothing.
    virtual bool CallBool(const std::string& method, const NativeArgs& args = {}) = 0;
};

class NativeLibrary {
public:
    virtual ~NativeLibrary() = default;
    // A new object of `className`, or null when the library has no such class.
    virtual std::shared_ptr<NativeObject> NewObject(const std::string& className) = 0;

    // Binding, for the program and tests; main thread only. Null uninstalls.
    static void Install(std::shared_ptr<NativeLibrary> library) { Slot() = std::move(library); }
    [[nodiscard]] static NativeLibrary* Installed() { return Slot().get(); }

    // For game code: an object of `className`, or null without a library or such a class.
    [[nodiscard]] static std::shared_ptr<NativeObject> New(const std::string& className) {
        return Slot() ? Slot()->NewObject(className) : nullptr;
    }

private:
    static std::shared_ptr<NativeLibrary>& Slot() {
        static std::shared_ptr<NativeLibrary> installed;
        return installed;
    }
};

}  // namespace engine
