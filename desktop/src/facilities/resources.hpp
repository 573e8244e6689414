#pragma once

// The resources the pages hold by id: open files, HTTP requests and their
// bodies, images, menus and their items, tray icons. Every facility of one
// application hands out its ids from one table, so an id names one thing
// whatever its kind, and "plugin:resources|close" {rid} closes any of them.

#include "desktop/commands.hpp"
#include "desktop/facilities.hpp"
#include "desktop/result.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

namespace desktop {

class Resource {
  public:
    virtual ~Resource() = default;
    // Releases what the resource holds; called once it has left the table.
    virtual void close() {}
};

class ResourceTable {
  public:
    ResourceTable() = default;
    ResourceTable(const ResourceTable&) = delete;
    ResourceTable& operator=(const ResourceTable&) = delete;

    // A new id, never handed out before by this table.
    std::uint64_t add(std::shared_ptr<Resource> resource);

    // The resource of an id when it is of the kind asked for; null otherwise.
    template <class T>
    std::shared_ptr<T> find(std::uint64_t rid) const {
        std::lock_guard lock(m_mutex);
        auto found = m_entries.find(rid);
        return found == m_entries.end() ? nullptr : std::dynamic_pointer_cast<T>(found->second);
    }

    // Removes an id without closing what it names (its owner goes on with it).
    void remove(std::uint64_t rid);

    // Removes the id and closes its resource; fails for an id the table does not hold.
    Result<void> close(std::uint64_t rid);

    std::size_t size() const;

  private:
    mutable std::mutex m_mutex;
    std::uint64_t m_next = 1;
    std::map<std::uint64_t, std::shared_ptr<Resource>> m_entries;
};

// A resource id argument: a non-negative integer under `key`.
Result<std::uint64_t> read_rid(const InvokeRequest& call, const char* key = "rid");

// "plugin:resources|close" {rid}. Runs on the main thread, where the resources
// of the toolkit (menus, tray icons) may be released.
void add_resources_facility(FacilityTable& table, std::shared_ptr<ResourceTable> resources);

// The file-system facility with its open files in the given table.
void add_fs_facility(FacilityTable& table, const Json& facility_settings,
                     std::shared_ptr<ResourceTable> resources);

} // namespace desktop
