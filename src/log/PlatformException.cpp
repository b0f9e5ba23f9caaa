/*
 * Turns a C++ exception thrown by a piece of work into a value that holds its readable type name
 * and, for standard exceptions, its message.
 */
#include "log/PlatformException.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace kb {
namespace {

std::string demangle(const char* mangled)
{
    int status = 0;
    // __cxa_demangle() allocates with malloc, so free releases the result: "St13runtime_error"
    // becomes "std::runtime_error". A name it cannot decode is returned unchanged.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

} // namespace

std::optional<PlatformException> KLCatchPlatformException(const std::function<void()>& work)
{
    try {
        work();
        return std::nullopt;
    } catch (const std::exception& e) {
        const char* what = e.what();
        return PlatformException{demangle(typeid(e).name()),
                                 what && *what ? std::optional<std::string>(what) : std::nullopt};
    } catch (...) {
        // A thrown int or other type outside std::exception ends here; it has no what(), but the
        // runtime still knows its type.
        const std::type_info* type = abi::__cxa_current_exception_type();
        return PlatformException{type ? demangle(type->name()) : std::string("unknown"), std::nullopt};
    }
}

} // namespace kb
