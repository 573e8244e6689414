#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "desktop/result.hpp"

namespace desktop {

// Protection of data for the current user by the system: bytes that only the
// same user on the same system can turn back. Where the system has no such
// protection, available() is false and both operations fail; nothing ever
// passes data through unprotected in its place.
class DataProtection {
public:
    virtual ~DataProtection() = default;

    virtual bool available() const = 0;
    virtual Result<std::string> protect(std::string_view bytes) = 0;
    // Fails for bytes that were not protected for this user.
    virtual Result<std::string> unprotect(std::string_view bytes) = 0;
};

// The current user's data protection on this system. Linux offers none:
// the answer reports itself unavailable.
std::shared_ptr<DataProtection> make_user_data_protection();

} // namespace desktop
