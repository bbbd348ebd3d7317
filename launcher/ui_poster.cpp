#include "launcher/ui_poster.h"

#include <QMetaObject>
#include <QObject>
#include <utility>

namespace quorvane::launcher {
namespace {

// Ends with the window: the post box forgets it before its QObject part goes away.
class UiContext final : public QObject {
  public:
    using Forget = std::function<void()>;
    UiContext(QObject* parent, Forget forget) : QObject(parent), forget_(std::move(forget)) {}
    ~UiContext() override { forget_(); }

  private:
    Forget forget_;
};

// Qt's event queue hands queued work to the UI thread under its own lock, compiled into QtCore
// where ThreadSanitizer cannot see it. The poster holds this lock while it queues the work and
// the UI thread takes it before it reads anything of the work, which makes that hand-over
// visible as well. The UI thread only ever waits for a poster that is inside invokeMethod.
std::mutex& handover_mutex() {
    static auto* m = new std::mutex;  // never destroyed: workers may post during process exit
    return *m;
}

}  // namespace

std::shared_ptr<UiPostBox> UiPostBox::open_on(QObject* window) {
    auto box = std::make_shared<UiPostBox>();
    // The context holds the post box: work queued on it refers to the box.
    auto* context = new UiContext(window, [box] { box->close(); });
    box->context_ = context;
    box->context_object_ = context;
    return box;
}

void UiPostBox::post(std::function<void()> work) {
    std::lock_guard handover(handover_mutex());
    std::lock_guard lock(mutex_);
    if (context_ != nullptr) {
        QMetaObject::invokeMethod(
            context_,
            [this, work = std::move(work)] {
                { std::lock_guard handover_done(handover_mutex()); }
                if (is_open()) {
                    work();
                }
            },
            Qt::QueuedConnection);
    }
}

UiPoster UiPostBox::poster(std::shared_ptr<UiPostBox> box) {
    return [box = std::move(box)](std::function<void()> work) { box->post(std::move(work)); };
}

bool UiPostBox::is_open() {
    std::lock_guard lock(mutex_);
    return context_ != nullptr;
}

void UiPostBox::close() {
    std::lock_guard lock(mutex_);
    context_ = nullptr;
}

}  // namespace quorvane::launcher
