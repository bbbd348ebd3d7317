#pragma once

#include <functional>
#include <memory>
#include <mutex>

class QObject;

namespace quorvane::launcher {

// Hands work to the UI thread from any thread. The work runs on the UI thread at its next free
// moment; once the window has been destroyed it is dropped. Copies stay valid after the
// CameraApp that made them is gone.
using UiPoster = std::function<void(std::function<void()> work)>;

// The window's end of the UI poster: queued work runs on the UI thread, bound to a context
// object that is a child of the window. The context closes the post box before it goes, so no
// other thread can post to a dying object, and work already queued is checked again when it
// runs: what was queued before the window closed is dropped as well. Any thread.
class UiPostBox {
  public:
    // A post box bound to a new context object, a child of `window`; work and timers of the
    // window bind to context().
    static std::shared_ptr<UiPostBox> open_on(QObject* window);

    QObject* context() const { return context_; }
    void post(std::function<void()> work);
    // A poster that holds this post box.
    static UiPoster poster(std::shared_ptr<UiPostBox> box);
    // False once closed: by close() or by the context's destruction.
    bool is_open();
    void close();

  private:
    std::mutex mutex_;
    QObject* context_ = nullptr;         // reset, under the lock, when closed
    QObject* context_object_ = nullptr;  // the context itself, for context()
};

}  // namespace quorvane::launcher
