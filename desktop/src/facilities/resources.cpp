/*
 * Keeps shared resources under numeric ids and lets a page close one by its id. One mutex guards
 * both the map and the counter, and a resource leaves the map under that lock but is closed only
 * after it is released.
 */
#include "resources.hpp"

#include "arguments.hpp"

#include <utility>

namespace desktop {

// Ids start at 1 and only count up. The resource must not be null, since close calls through it.
std::uint64_t ResourceTable::add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(m_mutex);
    std::uint64_t rid = m_next++;
    m_entries.emplace(rid, std::move(resource));
    return rid;
}

void ResourceTable::remove(std::uint64_t rid) {
    // Declared before the lock because locals are destroyed in reverse order. An unknown id is
    // ignored here.
    std::shared_ptr<Resource> removed;
    std::lock_guard lock(m_mutex);
    if (auto found = m_entries.find(rid); found != m_entries.end()) {
        removed = std::move(found->second);
        m_entries.erase(found);
    }
    // `removed` goes after the lock: its destructor may reach the table again.
}

Result<void> ResourceTable::close(std::uint64_t rid) {
    std::shared_ptr<Resource> resource;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_entries.find(rid);
        if (found == m_entries.end())
            return fail("resource id {} is invalid", rid);
        resource = std::move(found->second);
        // Erasing before closing means that of two concurrent calls for one id, one closes the
        // resource and the other fails.
        m_entries.erase(found);
    }
    resource->close();
    return {};
}

std::size_t ResourceTable::size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

Result<std::uint64_t> read_rid(const InvokeRequest& call, const char* key) {
    // A number written as 3.0 is refused, as it is not stored as an integer.
    if (const Json* rid = member(call.args, key);
        rid && rid->is_number_integer() && rid->get<std::int64_t>() >= 0)
        return rid->get<std::uint64_t>();
    return invalid_arg(call, key, "a resource id");
}

void add_resources_facility(FacilityTable& table, std::shared_ptr<ResourceTable> resources) {
    table.add({"plugin:resources|close", CommandRun::Inline,
               [resources](const AppHandle&, const InvokeRequest& call,
                           const std::shared_ptr<Responder>& responder) {
                   auto closed = [&]() -> Result<Answer> {
                       std::uint64_t rid = TRY(read_rid(call));
                       TRY(resources->close(rid));
                       return Answer(nullptr);
                   }();
                   responder->respond(std::move(closed));
               }});
}

} // namespace desktop
