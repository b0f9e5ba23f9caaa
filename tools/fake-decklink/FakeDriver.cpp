// The fake driver's entry points, its discovery service with a notification thread of its
// own, the API information, and the test controls of FakeDeckLinkControl.h.

#include "FakeCard.h"
#include "FakeDeckLinkControl.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace kb::fake {

std::atomic<long> liveObjects{0};

namespace {

// configure() starts from a fresh DriverOptions, so a key missing from the new script falls back
// to the default here instead of keeping the value of the script before it.
struct DriverOptions {
    bool iterator = true;
    bool discovery = true;
    bool apiInformation = true;
    std::optional<std::int64_t> version = 0x10020000;
    std::optional<std::string> versionText = std::string("16.2");
    // Read again for each notice, so a new script's delay also applies to notices already queued.
    int noticeDelayMillis = 0; // how long each notice waits on the notification thread
};

// The driver's state: the cards present and the installed notification callbacks. Never
// destroyed, so its thread may outlive main().
class Driver {
public:
    // The first call from any entry point builds the driver, and the constructor loads the script
    // named by the environment. A program that begins with kbFakeDeckLinkConfigure therefore loads
    // that script first and then replaces it.
    static Driver& instance()
    {
        static auto* driver = new Driver;
        return *driver;
    }

    // Guards options, cards and callbacks; the notice queue has queueMutex_. The two are never
    // held together: posting happens after this one is released, and run() lets go of the queue
    // before taking it. Keep it so, or lock order starts to matter.
    std::mutex mutex;
    DriverOptions options;
    std::vector<FakeCard*> cards; // one reference each
    // Borrowed pointers: the FakeDiscovery that installed a callback holds the reference, and
    // takes the entry out of this list before it releases it.
    std::vector<IDeckLinkDeviceNotificationCallback*> callbacks;

    // Everything is parsed before the lock is taken, so a script that throws leaves the present
    // options and cards in place.
    void configure(const nlohmann::json& script)
    {
        DriverOptions parsed;
        parsed.iterator = script.value("iterator", true);
        parsed.discovery = script.value("discovery", true);
        parsed.apiInformation = script.value("apiInformation", true);
        parsed.noticeDelayMillis = script.value("noticeDelayMillis", 0);
        // Three cases: a missing key keeps the default, a null clears the version so that GetInt()
        // fails, and a number replaces it.
        if (script.contains("driverVersion"))
            parsed.version = script.at("driverVersion").is_null()
                                 ? std::nullopt
                                 : std::optional(script.at("driverVersion").get<std::int64_t>());
        if (script.contains("driverVersionText"))
            parsed.versionText = script.at("driverVersionText").is_null()
                                     ? std::nullopt
                                     : std::optional(script.at("driverVersionText").get<std::string>());
        std::vector<FakeCard*> fresh;
        for (const auto& card : script.value("cards", nlohmann::json::array()))
            fresh.push_back(new FakeCard(CardSpec::fromJson(card)));
        std::vector<FakeCard*> old;
        {
            std::lock_guard lock(mutex);
            options = parsed;
            old.swap(cards);
            // No AddRef is needed: a new card starts with one reference, and the list takes that
            // one over.
            cards = fresh;
        }
        // Done after the lock is released, so other entry points need not wait while a card's
        // thread ends. Release alone would not be enough, since a program still holding the card
        // would keep it alive and running.
        for (FakeCard* card : old) {
            card->shutDown();
            card->Release();
        }
    }

    // Runs `notice` on the notification thread, after every notice posted before it.
    void post(std::function<void()> notice)
    {
        std::lock_guard lock(queueMutex_);
        // The thread starts with the first notice. The check is made under queueMutex_, so two
        // posting threads cannot both start one.
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
        queue_.push_back(std::move(notice));
        ++posted_;
        queueChanged_.notify_all();
    }

    // Fixes its target on entry, so notices posted later don't prolong the wait: with 5 posted and
    // 3 done it returns once done_ reaches 5, even if a sixth is queued. It must not be called
    // from inside a notice, because that notice is counted only after it returns and the wait
    // would never end.
    void drain()
    {
        std::unique_lock lock(queueMutex_);
        const std::uint64_t target = posted_;
        queueChanged_.wait(lock, [&] { return done_ >= target; });
    }

    // Copies the callback list under the lock and posts one notice per callback, then one more
    // that gives up the card. Two callbacks make three notices. The caller must not hold the
    // mutex, which is not recursive.
    void notifyAll(bool arrived, FakeCard* card)
    {
        std::vector<IDeckLinkDeviceNotificationCallback*> targets;
        {
            std::lock_guard lock(mutex);
            targets = callbacks;
        }
        card->AddRef();
        for (auto* callback : targets) {
            // Each notice has its own reference, so the callback stays alive even if it is
            // uninstalled before the notice runs.
            callback->AddRef();
            post([=] {
                if (arrived)
                    callback->DeckLinkDeviceArrived(card);
                else
                    callback->DeckLinkDeviceRemoved(card);
                callback->Release();
            });
        }
        // The queue runs in order, so this release comes after the last callback has seen the
        // card.
        post([card] { card->Release(); });
    }

private:
    Driver()
    {
        if (const char* script = std::getenv(kb::fakedecklink::kScriptVariable)) {
            std::string text(script);
            // The first character decides: '{' means JSON text, anything else the path of a file.
            // A file that can't be opened leaves the text empty, which then fails to parse.
            if (!text.empty() && text.front() != '{') {
                std::ifstream file(text);
                std::stringstream content;
                content << file.rdbuf();
                text = content.str();
            }
            // A malformed script ends here with the default options and no cards; otherwise the
            // exception would leave instance() through whichever entry point was called first.
            try {
                configure(nlohmann::json::parse(text));
            } catch (const nlohmann::json::exception&) {
            }
        }
    }

    void run()
    {
        std::unique_lock lock(queueMutex_);
        for (;;) {
            queueChanged_.wait(lock, [&] { return !queue_.empty(); });
            auto notice = std::move(queue_.front());
            queue_.pop_front();
            // The queue is unlocked during the delay and the notice, so other threads can go on
            // posting and a callback may itself cause new notices.
            lock.unlock();
            int delay = 0;
            {
                std::lock_guard held(mutex);
                delay = options.noticeDelayMillis;
            }
            if (delay > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            notice();
            lock.lock();
            // Counted only after the notice has returned, so drain() waits for delivery and not
            // merely for removal from the queue.
            ++done_;
            queueChanged_.notify_all();
        }
    }

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<std::function<void()>> queue_;
    std::uint64_t posted_ = 0;
    std::uint64_t done_ = 0;
    std::thread thread_;
};

// Returns the card with an extra reference that the caller must release, so the card survives
// being unplugged by another thread meanwhile. A card without an id is found under 0.
FakeCard* findCard(std::int64_t id)
{
    auto& driver = Driver::instance();
    std::lock_guard lock(driver.mutex);
    for (FakeCard* card : driver.cards) {
        if (card->idOrZero() == id) {
            card->AddRef();
            return card;
        }
    }
    return nullptr;
}

// Walks a snapshot of the cards, so plugging or unplugging doesn't disturb a walk under way. It
// owns one reference per card and returns them all at the end, including those of cards already
// handed out.
class FakeIterator final : public Counted<IDeckLinkIterator> {
public:
    explicit FakeIterator(std::vector<FakeCard*> cards) : cards_(std::move(cards)) {}
    ~FakeIterator() override
    {
        for (FakeCard* card : cards_)
            card->Release();
    }
    Result QueryInterface(InterfaceID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    Result Next(IDeckLink** card) override
    {
        if (next_ >= cards_.size()) {
            *card = nullptr;
            return kFalse;
        }
        FakeCard* next = cards_[next_++];
        // This reference belongs to the caller and is separate from the iterator's own.
        next->AddRef();
        *card = next;
        return kOK;
    }

private:
    std::vector<FakeCard*> cards_;
    std::size_t next_ = 0;
};

class FakeDiscovery final : public Counted<IDeckLinkDiscovery> {
public:
    // Covers an owner that releases the object without uninstalling, which would leave a dangling
    // pointer in the driver's list.
    ~FakeDiscovery() override { UninstallDeviceNotifications(); }
    Result QueryInterface(InterfaceID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    Result InstallDeviceNotifications(IDeckLinkDeviceNotificationCallback* callback) override
    {
        // One callback at a time: a second install fails until the first is uninstalled.
        if (!callback || installed_)
            return kFail;
        auto& driver = Driver::instance();
        std::vector<FakeCard*> present;
        {
            // Registering and copying the card list under one lock means no card is missed: one
            // added later finds the callback already in the list.
            std::lock_guard lock(driver.mutex);
            callback->AddRef();
            installed_ = callback;
            driver.callbacks.push_back(callback);
            present = driver.cards;
            for (FakeCard* card : present)
                card->AddRef();
        }
        callback->AddRef();
        // Cards already present are reported as arrivals on the notification thread, not inside
        // this call. They share a single notice, so the scripted delay applies once and not per
        // card.
        driver.post([callback, present] {
            for (FakeCard* card : present) {
                callback->DeckLinkDeviceArrived(card);
                card->Release();
            }
            callback->Release();
        });
        return kOK;
    }
    // Does not wait for notices already posted; those hold their own references and can still
    // reach the callback after this returns.
    Result UninstallDeviceNotifications() override
    {
        if (!installed_)
            return kOK;
        auto& driver = Driver::instance();
        {
            std::lock_guard lock(driver.mutex);
            std::erase(driver.callbacks, installed_);
        }
        installed_->Release();
        installed_ = nullptr;
        return kOK;
    }

private:
    IDeckLinkDeviceNotificationCallback* installed_ = nullptr;
};

// Keeps a copy of the options, so an object made before a new script goes on answering with the
// old version.
class FakeAPIInformation final : public Counted<IDeckLinkAPIInformation> {
public:
    explicit FakeAPIInformation(DriverOptions options) : options_(std::move(options)) {}
    Result QueryInterface(InterfaceID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    Result GetInt(FourCC attribute, std::int64_t* value) override
    {
        if (attribute != kAttributeAPIVersion || !options_.version)
            return kFail;
        *value = *options_.version;
        return kOK;
    }
    Result GetString(FourCC attribute, const char** value) override
    {
        // The text is handed out as a strdup() copy which this object doesn't keep, so the caller
        // has to free it.
        if (attribute != kAttributeAPIVersion || !options_.versionText)
            return kFail;
        *value = strdup(options_.versionText->c_str());
        return kOK;
    }

private:
    DriverOptions options_;
};

} // namespace
} // namespace kb::fake

using kb::fake::Driver;
using kb::fake::FakeCard;

extern "C" {

__attribute__((visibility("default"))) kb::dl::IDeckLinkIterator* CreateDeckLinkIteratorInstance()
{
    auto& driver = Driver::instance();
    std::lock_guard lock(driver.mutex);
    if (!driver.options.iterator)
        return nullptr;
    // References are added for the iterator while the lock is held, so no card can go away between
    // copying the list and counting it.
    for (FakeCard* card : driver.cards)
        card->AddRef();
    return new kb::fake::FakeIterator(driver.cards);
}

__attribute__((visibility("default"))) kb::dl::IDeckLinkDiscovery* CreateDeckLinkDiscoveryInstance()
{
    auto& driver = Driver::instance();
    std::lock_guard lock(driver.mutex);
    return driver.options.discovery ? new kb::fake::FakeDiscovery : nullptr;
}

__attribute__((visibility("default"))) kb::dl::IDeckLinkAPIInformation* CreateDeckLinkAPIInformationInstance()
{
    auto& driver = Driver::instance();
    std::lock_guard lock(driver.mutex);
    return driver.options.apiInformation ? new kb::fake::FakeAPIInformation(driver.options) : nullptr;
}

// Present so the table resolves; the program converts pictures itself.
__attribute__((visibility("default"))) void* CreateVideoConversionInstance()
{
    return nullptr;
}

__attribute__((visibility("default"))) int kbFakeDeckLinkConfigure(const char* json)
{
    // JSON exceptions are turned into -1 here so they don't cross the C interface. A null pointer
    // counts as an empty script: default options and no cards.
    try {
        Driver::instance().configure(nlohmann::json::parse(json ? json : "{}"));
        return 0;
    } catch (const nlohmann::json::exception&) {
        return -1;
    }
}

__attribute__((visibility("default"))) int kbFakeDeckLinkPlug(const char* cardJson)
{
    FakeCard* card = nullptr;
    try {
        card = new FakeCard(kb::fake::CardSpec::fromJson(nlohmann::json::parse(cardJson ? cardJson : "")));
    } catch (const nlohmann::json::exception&) {
        return -1;
    }
    auto& driver = Driver::instance();
    {
        std::lock_guard lock(driver.mutex);
        driver.cards.push_back(card);
    }
    // Called after the lock is released, because notifyAll() takes the same mutex.
    driver.notifyAll(true, card);
    return 0;
}

__attribute__((visibility("default"))) int kbFakeDeckLinkUnplug(std::int64_t id)
{
    auto& driver = Driver::instance();
    FakeCard* card = nullptr;
    {
        std::lock_guard lock(driver.mutex);
        const auto found = std::find_if(driver.cards.begin(), driver.cards.end(),
                                        [&](FakeCard* c) { return c->idOrZero() == id; });
        if (found == driver.cards.end())
            return -1;
        // The reference of the list passes to this function, which drops it at the end;
        // notifyAll() takes another for the notices.
        card = *found;
        driver.cards.erase(found);
    }
    // Stops the card's own thread before the removal is announced.
    card->shutDown();
    driver.notifyAll(false, card);
    card->Release();
    return 0;
}

__attribute__((visibility("default"))) void kbFakeDeckLinkDrainNotifications()
{
    Driver::instance().drain();
}

__attribute__((visibility("default"))) int kbFakeDeckLinkStep(std::int64_t id, int events)
{
    FakeCard* card = kb::fake::findCard(id);
    if (!card)
        return 0;
    // Runs without the driver's mutex, so a callback receiving a frame may call the driver's entry
    // points.
    const int delivered = card->step(events);
    card->Release();
    return delivered;
}

__attribute__((visibility("default"))) int kbFakeDeckLinkInputState(std::int64_t id, std::uint32_t* pixelFormat,
                                                                     std::uint32_t* mode, int* enableCount)
{
    FakeCard* card = kb::fake::findCard(id);
    if (!card)
        return -1;
    card->inputState(pixelFormat, mode, enableCount);
    card->Release();
    return 0;
}

__attribute__((visibility("default"))) int kbFakeDeckLinkOutputState(std::int64_t id, std::uint32_t* mode,
                                                                      int* enableCount, bool* enabled)
{
    FakeCard* card = kb::fake::findCard(id);
    if (!card)
        return -1;
    card->outputState(mode, enableCount, enabled);
    card->Release();
    return 0;
}

__attribute__((visibility("default"))) long kbFakeDeckLinkDisplayed(std::int64_t id, std::uint8_t* bytes, long capacity,
                                                                    long* width, long* height, long* rowBytes,
                                                                    std::uint32_t* pixelFormat)
{
    FakeCard* card = kb::fake::findCard(id);
    if (!card)
        return -1;
    const long count = card->displayed(bytes, capacity, width, height, rowBytes, pixelFormat);
    card->Release();
    return count;
}

__attribute__((visibility("default"))) long kbFakeDeckLinkLiveObjects()
{
    // Reads only the counter and doesn't create the driver, so it never loads a script.
    return kb::fake::liveObjects.load();
}

} // extern "C"
