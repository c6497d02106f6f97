#include "sandbox/main_loop_mailbox.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/time.h"
#include "platform/web.h"
#include "runtime/app_run.h"
#include "runtime/world.h"
#include "sandbox/service_thread.h"

namespace sandbox {
namespace {

// Every live mailbox, so one frame system per run delivers all of them.
std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}
std::vector<MainLoopMailbox*>& Registry() {
    static std::vector<MainLoopMailbox*> r;
    return r;
}
// Grows (under the registry's mutex) with every mailbox made or gone.
std::atomic<std::uint64_t> g_registryChanges{0};

class MailboxSystem final : public engine::FrameSystem {
public:
    void AfterUpdate(float) override {
        // A snapshot kept from frame to frame, taken again when the registry has changed since.
        std::vector<MainLoopMailbox*>& boxes = boxes_;
        if (g_registryChanges.load() != snapshotAt_) {
            std::lock_guard lock(RegistryMutex());
            boxes.assign(Registry().begin(), Registry().end());
            snapshotAt_ = g_registryChanges.load();
        }
        for (MainLoopMailbox* box : boxes) {
            // An answer may end another mailbox: while nothing changed, every one is still there.
            bool live = g_registryChanges.load() == snapshotAt_;
            if (!live) {
                std::lock_guard lock(RegistryMutex());
                live = std::find(Registry().begin(), Registry().end(), box) != Registry().end();
            }
            if (live) box->DeliverDue();
        }
    }

private:
    std::vector<MainLoopMailbox*> boxes_;
    std::uint64_t snapshotAt_ = ~std::uint64_t{0};
};

// The callback serves runs that start later, and the second step serves a world already running.
// Its check keeps that world from getting two systems.
void RegisterSystemOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        engine::ApplicationRun::RegisterSystem([](engine::World& w) { w.AddSystem<MailboxSystem>(); });
        if (engine::World* w = engine::World::Current(); w && !w->GetSystem<MailboxSystem>()) w->AddSystem<MailboxSystem>();
    });
}

}  // namespace

MainLoopMailbox::MainLoopMailbox()
    : mutex_(std::make_shared<std::mutex>()), items_(std::make_shared<std::vector<Item>>()),
      thread_(std::make_unique<ServiceThread>()) {
    RegisterSystemOnce();
    std::lock_guard lock(RegistryMutex());
    Registry().push_back(this);
    ++g_registryChanges;
}

MainLoopMailbox::~MainLoopMailbox() {
    {
        std::lock_guard lock(RegistryMutex());
        Registry().erase(std::remove(Registry().begin(), Registry().end(), this), Registry().end());
        ++g_registryChanges;
    }
    thread_.reset();  // finishes what was queued; its answers land in items_, which it shares
}

void MainLoopMailbox::Answer(double delay, std::function<void()> answer) {
    Item item;
    item.postedFrame = engine::Time::frameCount();
    // Negative delays count as zero. An answer posted at second 5.0 with delay 0.1 goes out in the
    // first later frame at or past 5.1.
    item.due = engine::Time::realtimeSinceStartup() + std::max(0.0, delay);
    item.answer = std::move(answer);
    std::lock_guard lock(*mutex_);
    item.id = nextId_++;
    items_->push_back(std::move(item));
}

// The work starts on the service thread without waiting; delay holds back only the answer. What
// work returns is run later on the main loop.
void MainLoopMailbox::Work(double delay, std::function<std::function<void()>()> work) {
    Item item;
    item.postedFrame = engine::Time::frameCount();
    item.due = engine::Time::realtimeSinceStartup() + std::max(0.0, delay);
    item.ready = false;
    std::uint64_t id;
    {
        std::lock_guard lock(*mutex_);
        id = item.id = nextId_++;
        items_->push_back(std::move(item));
    }
    thread_->Post([mutex = mutex_, items = items_, id, work = std::move(work)] {
        // Runs without the lock, so the main loop can keep queueing. The item is then found by id,
        // since its position in the vector may have changed.
        std::function<void()> answer = work();
        std::lock_guard lock(*mutex);
        for (Item& i : *items)
            if (i.id == id) {
                i.answer = std::move(answer);
                i.ready = true;
            }
    });
}

void MainLoopMailbox::WhenDone(std::shared_ptr<engine::WebRequest> request, std::function<void(const engine::WebRequest&)> then) {
    Item item;
    item.postedFrame = engine::Time::frameCount();
    // No time limit applies: the request being done, successfully or not, and a later frame are
    // what release it.
    item.due = 0;
    item.request = std::move(request);
    item.then = std::move(then);
    std::lock_guard lock(*mutex_);
    item.id = nextId_++;
    items_->push_back(std::move(item));
}

std::uint64_t MainLoopMailbox::Hold(std::function<void()> answer) {
    Item item;
    item.held = true;
    item.answer = std::move(answer);
    std::lock_guard lock(*mutex_);
    item.id = nextId_++;
    items_->push_back(std::move(item));
    return item.id;
}

// Makes a held answer due in the next frame, not this one. An unknown id, or one already released,
// gives false.
bool MainLoopMailbox::Release(std::uint64_t id) {
    std::lock_guard lock(*mutex_);
    for (Item& i : *items_)
        if (i.id == id && i.held) {
            i.held = false;
            i.postedFrame = engine::Time::frameCount();
            i.due = 0;
            return true;
        }
    return false;
}

void MainLoopMailbox::DeliverDue() {
    // The library's work is short (a file, a few hundred bytes). An answer that is due waits
    // for it rather than slipping by however many frames the thread happened to need, so a run
    // with the same inputs sees its answers in the same frames.
    bool waitForWork = false;
    std::int64_t frame;
    double now;
    {
        std::lock_guard lock(*mutex_);
        if (items_->empty()) return;
        frame = engine::Time::frameCount();
        now = engine::Time::realtimeSinceStartup();
        for (const Item& i : *items_)
            waitForWork = waitForWork || (!i.request && !i.ready && !i.held && i.postedFrame < frame && i.due <= now);
    }
    if (waitForWork) thread_->Flush();
    std::vector<Item> due;
    {
        std::lock_guard lock(*mutex_);
        auto keep = std::stable_partition(items_->begin(), items_->end(), [&](const Item& i) {
            const bool ready = i.request ? i.request->isDone() : i.ready;
            return i.held || !ready || i.postedFrame >= frame || i.due > now;
        });
        std::move(keep, items_->end(), std::back_inserter(due));
        items_->erase(keep, items_->end());
    }
    // Outside the lock: an answer may ask the library for more.
    for (Item& i : due) {
        if (i.request) {
            if (i.then) i.then(*i.request);
        } else if (i.answer) {
            i.answer();
        }
    }
}

// Waits for the worker only; the finished answers still go out through DeliverDue.
void MainLoopMailbox::Flush() { thread_->Flush(); }

// Counts held, delayed and unfinished items alike, but not those already taken out for delivery.
std::size_t MainLoopMailbox::Pending() {
    std::lock_guard lock(*mutex_);
    return items_->size();
}

}  // namespace sandbox
