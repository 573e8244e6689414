// Capability definitions read and resolved against the manifests, and the
// check of each facility call against the resolved grant.

#include "desktop/capabilities.hpp"

#include <algorithm>
#include <utility>

namespace desktop {

namespace {

// The prefix names a manifest and may itself contain a colon. The name is looked up inside that
// manifest.
struct Reference {
    std::string prefix;
    std::string name;
};

// Splits at the last colon because manifest names may contain one: "core:window:default" gives
// "core:window" and "default". An identifier with no colon, or with nothing before or after the
// last one, gives nullopt, which the callers report as a permission that was not found.
std::optional<Reference> split_reference(std::string_view identifier) {
    auto colon = identifier.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == identifier.size())
        return std::nullopt;
    return Reference{std::string(identifier.substr(0, colon)), std::string(identifier.substr(colon + 1))};
}

// Command keys carry no "core:", so "core:window" becomes "window" while "fs" stays as it is.
// check_call cuts the facility back out of the key, so global scopes have to be filed under this
// same short form.
std::string facility_of(std::string_view prefix) {
    if (prefix.starts_with("core:"))
        prefix.remove_prefix(5);
    return std::string(prefix);
}

// The pointer refers into the Manifests given to expand, so an Expanded must not outlive them. The
// prefix is that of the manifest holding the permission, which can differ from the one first asked
// for.
struct Expanded {
    std::string prefix;
    const Permission* permission;
};

// The permissions a permission, a set or a default set stands for, in order.
Result<void> expand(const Manifests& manifests, const Reference& reference, int depth,
                    std::vector<Expanded>& out) {
    auto missing = [&] {
        return fail("Permission {}:{} not found", reference.prefix, reference.name);
    };
    // Sets can name other sets, so a cycle would recurse without end; the limit turns it into an
    // error. The first call passes depth 0, so depths 0 to 16 are accepted and 17 fails.
    if (depth > 16)
        return fail("Permission {}:{} nests too deeply", reference.prefix, reference.name);
    auto manifest = manifests.find(reference.prefix);
    if (manifest == manifests.end())
        return missing();
    const PermissionSet* set = nullptr;
    // "default" is settled before the maps are searched, so an entry filed under that name in
    // either map is not reached. After that a permission wins over a set of the same name.
    if (reference.name == "default") {
        if (!manifest->second.default_set)
            return missing();
        set = &*manifest->second.default_set;
    } else if (auto found = manifest->second.permissions.find(reference.name);
               found != manifest->second.permissions.end()) {
        out.push_back({reference.prefix, &found->second});
        return {};
    } else if (auto named = manifest->second.sets.find(reference.name);
               named != manifest->second.sets.end()) {
        set = &named->second;
    } else {
        return missing();
    }
    for (const auto& member : set->permissions) {
        // A member without a colon belongs to the manifest of the set that lists it; a qualified
        // one may lead elsewhere. From "core:default", the member "core:path:default" moves on to
        // the manifest "core:path", where the plain "allow-basename" is then looked up.
        Reference next{reference.prefix, member};
        if (member.find(':') != std::string::npos) {
            auto qualified = split_reference(member);
            if (!qualified)
                return fail("Permission {} not found", member);
            next = std::move(*qualified);
        }
        TRY(expand(manifests, next, depth + 1, out));
    }
    return {};
}

// An absent member and an empty list give the same result, no values. The values are taken over
// without a check of their shape; only the list itself is checked.
Result<std::vector<ScopeValue>> read_scope_values(const Json& object, const char* member) {
    std::vector<ScopeValue> values;
    if (!object.contains(member))
        return values;
    const Json& list = object.at(member);
    if (!list.is_array())
        return fail("capability: \"{}\" is not a list", member);
    for (const auto& value : list)
        values.push_back(value);
    return values;
}

// The two vectors must be different objects, since inserting a vector's own range into itself is
// not allowed.
template <class T>
void append(std::vector<T>& to, const std::vector<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

} // namespace

Result<Capability> parse_capability(const Json& definition) {
    if (!definition.is_object())
        return fail("capability: not an object");
    // A misspelt member is an error rather than being ignored, so "window" in place of "windows"
    // is reported under its own name. "description" is accepted but not kept.
    for (const auto& [member, value] : definition.items()) {
        if (member != "identifier" && member != "description" && member != "local" && member != "windows" &&
            member != "permissions")
            return fail("capability: unknown member \"{}\"", member);
    }
    Capability capability;
    // The identifier is read before the other members so that later messages can name the
    // capability.
    if (!definition.contains("identifier") || !definition["identifier"].is_string())
        return fail("capability: \"identifier\" is missing");
    capability.identifier = definition["identifier"].get<std::string>();
    if (definition.contains("local")) {
        if (!definition["local"].is_boolean())
            return fail("capability {}: \"local\" is not a boolean", capability.identifier);
        capability.local = definition["local"].get<bool>();
    }
    // The list must be present but may be empty; the capability then matches no window.
    if (!definition.contains("windows") || !definition["windows"].is_array())
        return fail("capability {}: \"windows\" is missing", capability.identifier);
    for (const auto& window : definition["windows"]) {
        if (!window.is_string())
            return fail("capability {}: a window pattern is not text", capability.identifier);
        capability.windows.push_back(window.get<std::string>());
    }
    if (!definition.contains("permissions") || !definition["permissions"].is_array())
        return fail("capability {}: \"permissions\" is missing", capability.identifier);
    // An entry is either plain text or an object that adds scope values to the permission. Whether
    // the permission exists is not asked here; resolve_capability finds that out against the
    // manifests.
    for (const auto& entry : definition["permissions"]) {
        CapabilityPermission permission;
        if (entry.is_string()) {
            permission.identifier = entry.get<std::string>();
        } else if (entry.is_object() && entry.contains("identifier") && entry["identifier"].is_string()) {
            for (const auto& [member, value] : entry.items())
                if (member != "identifier" && member != "allow" && member != "deny")
                    return fail("capability {}: unknown member \"{}\"", capability.identifier, member);
            permission.identifier = entry["identifier"].get<std::string>();
            permission.allow = TRY(read_scope_values(entry, "allow"));
            permission.deny = TRY(read_scope_values(entry, "deny"));
        } else {
            return fail("capability {}: a permission is neither text nor an object with an identifier",
                        capability.identifier);
        }
        capability.permissions.push_back(std::move(permission));
    }
    return capability;
}

Result<ResolvedGrant> resolve_capability(const Capability& capability, const Manifests& manifests) {
    ResolvedGrant grant;
    // Ids are unique within one grant only, because the count starts again at 1 with every call.
    std::uint64_t next_scope_id = 1;
    for (const auto& named : capability.permissions) {
        auto reference = split_reference(named.identifier);
        if (!reference)
            return fail("Permission {} not found", named.identifier);
        std::vector<Expanded> permissions;
        TRY(expand(manifests, *reference, 0, permissions));
        for (const auto& [prefix, permission] : permissions) {
            std::string facility = facility_of(prefix);
            bool has_commands = !permission->commands_allow.empty() || !permission->commands_deny.empty();
            ScopeSet scope;
            if (permission->scope_allow)
                scope.allow = *permission->scope_allow;
            if (permission->scope_deny)
                scope.deny = *permission->scope_deny;
            if (!has_commands) {
                // A scope without commands holds for the whole facility.
                if (!scope.allow.empty() || !scope.deny.empty()) {
                    auto& global = grant.global_scopes[facility];
                    append(global.allow, scope.allow);
                    append(global.deny, scope.deny);
                }
                continue;
            }
            append(scope.allow, named.allow);
            append(scope.deny, named.deny);
            // Windows and locality come from the capability, not the permission, so each command
            // it names carries the same conditions.
            GrantEntry entry{capability.windows, std::nullopt, capability.local};
            if (!scope.allow.empty() || !scope.deny.empty()) {
                // The scope is stored once and shared by id. A permission allowing "write_file",
                // "open" and "write" yields three keys whose entries all point to the same scope.
                // An entry without an id has no scope of its own.
                entry.scope_id = next_scope_id++;
                grant.command_scopes.emplace(*entry.scope_id, std::move(scope));
            }
            for (const auto& command : permission->commands_allow)
                grant.allowed[fmt::format("plugin:{}|{}", facility, command)].push_back(entry);
            for (const auto& command : permission->commands_deny)
                grant.denied[fmt::format("plugin:{}|{}", facility, command)].push_back(entry);
        }
    }
    return grant;
}

// Returns the scope values that apply to the call, or an error if it is refused. An empty ScopeSet
// is still a success: the command is granted and no scope value was found for it.
Result<ScopeSet> check_call(const ResolvedGrant& grant, std::string_view key, std::string_view window_label,
                            bool origin_is_local) {
    auto refuse = [&] {
        return fail("Command {} not allowed by ACL", key);
    };
    if (!key.starts_with("plugin:") || key.find('|') == std::string_view::npos)
        return refuse();
    auto window_matches = [&](const GrantEntry& entry) {
        return std::ranges::any_of(
            entry.windows, [&](const std::string& pattern) { return wildcard_match(pattern, window_label); });
    };
    // Denials are tested before any grant, so one matching denial outweighs every allowing entry.
    // They depend on the window alone, not on the origin.
    if (auto denied = grant.denied.find(std::string(key)); denied != grant.denied.end())
        if (std::ranges::any_of(denied->second, window_matches))
            return refuse();
    auto allowed = grant.allowed.find(std::string(key));
    if (allowed == grant.allowed.end())
        return refuse();
    ScopeSet scopes;
    bool granted = false;
    // The loop doesn't stop at the first match: each matching entry adds its scope values, so the
    // result is the union of them all.
    for (const auto& entry : allowed->second) {
        if (!entry.local || !origin_is_local || !window_matches(entry))
            continue;
        granted = true;
        if (!entry.scope_id)
            continue;
        if (auto scope = grant.command_scopes.find(*entry.scope_id); scope != grant.command_scopes.end()) {
            append(scopes.allow, scope->second.allow);
            append(scopes.deny, scope->second.deny);
        }
    }
    if (!granted)
        return refuse();
    // 7 is the length of "plugin:". In "plugin:fs|read" the bar is at index 9, so 9 - 7 = 2
    // characters are taken, "fs". The test at the top ensures that the prefix and the bar are
    // there, so the subtraction can't wrap.
    std::string_view facility = key.substr(7, key.find('|') - 7);
    if (auto global = grant.global_scopes.find(std::string(facility)); global != grant.global_scopes.end()) {
        append(scopes.allow, global->second.allow);
        append(scopes.deny, global->second.deny);
    }
    return scopes;
}

} // namespace desktop
