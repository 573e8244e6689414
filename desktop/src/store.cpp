#include "desktop/store.hpp"

#include "desktop/files.hpp"
#include "desktop/text.hpp"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace desktop {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto k_autosave_delay = std::chrono::milliseconds(100);

struct StoreFile {
    Json entries = Json::object();
    bool keep_aside = false; // a file is there, but it holds no store we could read
};

// The entries of a store file, or an empty object when the file is missing,
// cannot be read, is not JSON, or holds anything but an object. A byte order
// mark is not JSON (the parser would quietly skip it, so it is refused here).
// Only a missing file is nothing to keep.
StoreFile read_store_file(const fs::path& file) {
    auto text = read_file(file);
    if (!text) {
        bool missing = text.error() == std::errc::no_such_file_or_directory ||
                       text.error() == std::errc::not_a_directory;
        return {Json::object(), !missing};
    }
    if (text->starts_with("\xEF\xBB\xBF"))
        return {Json::object(), true};
    Json parsed = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object())
        return {Json::object(), true};
    return {std::move(parsed), false};
}

} // namespace

// The schedule of automatic saves: when each changed store is due. One thread
// (run) waits for the earliest due time and hands the save to the runtime.
class AutosaveTimer {
  public:
    // Starts (or starts again) the wait of the store.
    void schedule(std::weak_ptr<Store> store) {
        const Store* key = store.lock().get();
        if (key == nullptr)
            return;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            m_pending.insert_or_assign(key, Entry{std::move(store), Clock::now() + k_autosave_delay});
        }
        m_wake.notify_one();
    }

    void cancel(const Store* store) {
        std::lock_guard lock(m_mutex);
        m_pending.erase(store);
    }

    void stop() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_pending.clear();
        }
        m_wake.notify_one();
    }

    // The timer thread's loop; returns once stop() was called.
    void run(Runtime& runtime) {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            if (m_pending.empty()) {
                m_wake.wait(lock);
                continue;
            }
            auto earliest = Clock::time_point::max();
            for (const auto& [_, entry] : m_pending)
                earliest = std::min(earliest, entry.due);
            if (Clock::now() < earliest) {
                m_wake.wait_until(lock, earliest);
                continue;
            }

            std::vector<std::shared_ptr<Store>> due;
            auto now = Clock::now();
            for (auto it = m_pending.begin(); it != m_pending.end();) {
                if (it->second.due <= now) {
                    if (auto store = it->second.store.lock())
                        due.push_back(std::move(store));
                    it = m_pending.erase(it);
                } else {
                    ++it;
                }
            }

            lock.unlock();
            for (auto& store : due)
                runtime.spawn([store = std::move(store)] { (void)store->save(); });
            lock.lock();
        }
    }

  private:
    struct Entry {
        std::weak_ptr<Store> store;
        Clock::time_point due;
    };

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::unordered_map<const Store*, Entry> m_pending;
    bool m_stopping = false;
};

Store::Store(Passkey, fs::path file, Json entries, bool keep_aside, std::weak_ptr<AutosaveTimer> timer)
    : m_path(std::move(file)), m_timer(std::move(timer)), m_entries(std::move(entries)),
      m_keep_aside(keep_aside) {}

std::optional<Json> Store::get(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find(key);
    if (found == m_entries.end())
        return std::nullopt;
    return *found;
}

void Store::set(std::string key, Json value) {
    {
        std::lock_guard lock(m_mutex);
        m_entries[std::move(key)] = std::move(value);
        ++m_revision;
    }
    changed();
}

bool Store::remove(const std::string& key) {
    {
        std::lock_guard lock(m_mutex);
        if (m_entries.erase(key) == 0)
            return false;
        ++m_revision;
    }
    changed();
    return true;
}

// Runs after the change is in memory: a save that cancels this schedule first
// and prints the store afterwards always includes the change.
void Store::changed() {
    if (auto timer = m_timer.lock())
        timer->schedule(weak_from_this());
}

bool Store::has_unsaved_changes() const {
    std::lock_guard lock(m_mutex);
    return m_revision != m_saved_revision;
}

Result<void> Store::save() {
    if (auto timer = m_timer.lock())
        timer->cancel(this);

    std::lock_guard save_lock(m_save_mutex);
    if (m_path.has_parent_path()) {
        std::error_code error;
        fs::create_directories(m_path.parent_path(), error);
        if (error)
            return fail(os_error_text(error));
    }

    std::string text;
    std::uint64_t revision = 0;
    {
        std::lock_guard lock(m_mutex);
        try {
            text = m_entries.dump(2);
        } catch (const Json::exception& error) {
            return fail("Failed to serialize store. {}", error.what());
        }
        revision = m_revision;
    }

    bool keep_aside = false;
    {
        std::lock_guard lock(m_mutex);
        keep_aside = m_keep_aside;
    }
    if (keep_aside) {
        // Nothing of a file we could not read is lost silently: it goes aside
        // first, or the save fails and the file stays as it is.
        fs::path aside = m_path;
        aside += ".bak";
        if (::rename(m_path.c_str(), aside.c_str()) != 0 && errno != ENOENT)
            return fail(os_error_text(errno));
        std::lock_guard lock(m_mutex);
        m_keep_aside = false;
    }

    if (auto error = write_file_atomically(m_path, text))
        return fail(os_error_text(error));

    std::lock_guard lock(m_mutex);
    m_saved_revision = std::max(m_saved_revision, revision);
    return {};
}

StoreCollection::StoreCollection(std::shared_ptr<Runtime> runtime)
    : m_runtime(std::move(runtime)), m_timer(std::make_shared<AutosaveTimer>()),
      m_timer_thread([this] { m_timer->run(*m_runtime); }) {}

StoreCollection::~StoreCollection() {
    m_timer->stop();
    m_timer_thread.join();
}

Result<std::shared_ptr<Store>> StoreCollection::open(const fs::path& file) {
    std::error_code error;
    fs::path absolute = fs::absolute(file, error);
    fs::path key = (error ? file : absolute).lexically_normal();

    // The file is read under the lock so that it is read once, by the first open.
    std::lock_guard lock(m_mutex);
    auto found = m_stores.find(key);
    if (found != m_stores.end())
        return found->second;
    auto stored = read_store_file(key);
    auto store =
        std::make_shared<Store>(Store::Passkey(), key, std::move(stored.entries), stored.keep_aside, m_timer);
    m_stores.emplace(key, store);
    return store;
}

Result<std::shared_ptr<Store>> StoreCollection::open(const Result<fs::path>& folder, const fs::path& name) {
    if (!folder)
        return fail("unknown path");
    return open(*folder / name);
}

void StoreCollection::flush() {
    std::vector<std::shared_ptr<Store>> stores;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [_, store] : m_stores)
            stores.push_back(store);
    }
    for (const auto& store : stores) {
        if (store->has_unsaved_changes())
            (void)store->save();
    }
}

} // namespace desktop
