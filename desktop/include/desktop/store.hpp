#pragma once

#include "desktop/json.hpp"
#include "desktop/result.hpp"
#include "desktop/runtime.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace desktop {

class StoreCollection;
class AutosaveTimer; // the collection's timer thread and its schedule (store.cpp)

// A JSON key-value store kept in one file. The file is read once, when the
// collection first opens it; from then on the object in memory is the truth
// and a save writes all of it back. Every operation is safe to call from any
// thread. Each change is saved automatically a short while after the last one
// (see StoreCollection); save() writes at once.
class Store : public std::enable_shared_from_this<Store> {
  public:
    // Only a StoreCollection makes stores.
    class Passkey {
        friend class StoreCollection;
        Passkey() = default;
    };
    Store(Passkey, std::filesystem::path file, Json entries, bool keep_aside,
          std::weak_ptr<AutosaveTimer> timer);

    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    // A copy of the value under the key, or nothing.
    std::optional<Json> get(const std::string& key) const;

    // Puts the value under the key, replacing any earlier one.
    void set(std::string key, Json value);

    // Removes the key; answers whether it was there.
    bool remove(const std::string& key);

    // Writes the whole store to its file: creates the folder, prints the store as
    // indented JSON text and replaces the file through a temporary file in the
    // same folder, so the file always holds either the old or the new text.
    // Cancels the pending automatic save. A file that was there at the open but
    // could not be read, or held no store, is first renamed "<name>.bak" (and
    // the save fails when that rename does). Failures: the system's error text,
    // or "Failed to serialize store. {}" when a text in the store is not UTF-8.
    // The values stay in memory whatever happens.
    Result<void> save();

  private:
    friend class StoreCollection;

    bool has_unsaved_changes() const;
    void changed(); // marks a new revision and schedules the automatic save

    const std::filesystem::path m_path;
    const std::weak_ptr<AutosaveTimer> m_timer;

    mutable std::mutex m_mutex; // guards the three below, held only inside one operation
    Json m_entries;             // always an object
    // The file held something that could not be read: the first save moves it
    // to "<name>.bak" instead of overwriting it.
    bool m_keep_aside = false;
    std::uint64_t m_revision = 0;
    std::uint64_t m_saved_revision = 0;

    std::mutex m_save_mutex; // one save at a time, so a later picture of the store is written later
};

// The stores of one application: one Store per file per process, shared by
// every open of that file. Saves each changed store by itself 100 ms after its
// last change (a further change starts the wait again; an explicit save cancels
// it), as a job on the runtime; such a save's failure is dropped. A single timer
// thread keeps the schedule.
class StoreCollection {
  public:
    explicit StoreCollection(std::shared_ptr<Runtime> runtime);
    // Stops the timer thread; changes still waiting for their automatic save
    // are not written (call flush() first).
    ~StoreCollection();

    StoreCollection(const StoreCollection&) = delete;
    StoreCollection& operator=(const StoreCollection&) = delete;

    // The store of the file, reading the file at the first open of its path. A
    // file that is missing, unreadable, not JSON or not one JSON object (a byte
    // order mark counts as not JSON) gives an empty store; the file is left as it
    // is until the first save puts it aside.
    Result<std::shared_ptr<Store>> open(const std::filesystem::path& file);

    // The store named `name` inside `folder`; fails with "unknown path" when the
    // folder could not be determined.
    Result<std::shared_ptr<Store>> open(const Result<std::filesystem::path>& folder,
                                        const std::filesystem::path& name);

    // Saves, on this thread, every store with a change that has not reached its
    // file. Failures are dropped, as for the automatic save. For the exit path.
    void flush();

  private:
    std::shared_ptr<Runtime> m_runtime;
    std::shared_ptr<AutosaveTimer> m_timer;

    std::mutex m_mutex; // guards m_stores
    std::map<std::filesystem::path, std::shared_ptr<Store>> m_stores;

    std::thread m_timer_thread;
};

} // namespace desktop
