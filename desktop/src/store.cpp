#include "desktop/store.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/text.hpp"

namespace desktop {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto k_autosave_delay = std::chrono::milliseconds(100);

struct StoreFile {
    Json entries = Json::object();
    bool unreadable_content = false; // a file was read, but it holds no store
};

// The entries of a store file, or an empty object when the file is missing,
// unreadable, not JSON, or holds anything but an object. A byte order mark is
// not JSON (the parser would quietly skip it, so it is refused here).
StoreFile read_store_file(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    char buffer[16384];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) { // a folder, or a read error
            ::close(fd);
            return {};
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (text.starts_with("\xEF\xBB\xBF"))
        return {Json::object(), true};
    Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object())
        return {Json::object(), true};
    return {std::move(parsed), false};
}

Result<void> write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(os_error_text(errno));
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Replaces the file's content with the text: writes a new file beside it,
// flushes it to the disk and renames it over the old one, so that a crash
// leaves either the old text or the new one, never a mixture.
Result<void> replace_file(const fs::path& file, std::string_view text) {
    static std::atomic<unsigned> counter = 0;
    fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");

    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = folder / fmt::format(".{}.{}-{}.tmp", file.filename().native(), ::getpid(), counter++);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 100))
            return fail(os_error_text(errno));
    }

    // A file the user made private stays private.
    struct stat existing {};
    if (::stat(file.c_str(), &existing) == 0)
        (void)::fchmod(fd, existing.st_mode & 07777);

    auto abandon = [&](int error) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.c_str());
        return fail(os_error_text(error));
    };
    if (auto written = write_all(fd, text); !written) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return written;
    }
    if (::fsync(fd) != 0)
        return abandon(errno);
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return abandon(errno);
    if (::rename(temporary.c_str(), file.c_str()) != 0)
        return abandon(errno);

    // Make the rename itself durable; the new text is already safe on disk.
    int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd >= 0) {
        (void)::fsync(folder_fd);
        ::close(folder_fd);
    }
    return {};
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
    : m_path(std::move(file)), m_timer(std::move(timer)), m_entries(std::move(entries)), m_keep_aside(keep_aside) {}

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
        // Nothing of a file we could not read is lost silently.
        fs::path aside = m_path;
        aside += ".bak";
        if (::rename(m_path.c_str(), aside.c_str()) != 0 && errno != ENOENT)
            return fail(os_error_text(errno));
        std::lock_guard lock(m_mutex);
        m_keep_aside = false;
    }

    TRY(replace_file(m_path, text));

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
    auto store = std::make_shared<Store>(Store::Passkey(), key, std::move(stored.entries), stored.unreadable_content,
                                         m_timer);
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
