/*
 * Forwards a component's enabling, destruction and tasks to ObjectLifetime and TaskScheduler,
 * keeping only flags and weak task references itself. StartTask names this component as the owner,
 * RememberTask records a task, and StopAllTasks stops the recorded ones. gameObject_ can be null,
 * so the accessors test it first.
 */
#include "engine/core/Component.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/ObjectLifetime.h"
#include "engine/core/TaskScheduler.h"
#include "engine/core/Transform.h"

namespace mv {

void Component::Declare(TypeBuilder<Component>& t) {
    t.Module("Engine")
        .Abstract()
        .Property("gameObject", &Component::gameObject)
        .Property("transform", &Component::transform)
        .Property("enabled", &Component::enabled, &Component::set_enabled)
        .Property("isActiveAndEnabled", &Component::isActiveAndEnabled)
        .Method("GetComponent", [](Component& c, std::string type) -> Component* {
            return c.gameObject() ? c.gameObject()->GetComponent(type) : nullptr;
        });
}

Transform* Component::transform() const { return gameObject_ ? gameObject_->transform() : nullptr; }

void Component::set_enabled(bool on) {
    // Only a real change reaches ObjectLifetime; it is told after enabled_ holds the new value.
    if (enabled_ == on) return;
    enabled_ = on;
    ObjectLifetime::RefreshComponent(this);
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && !destroying_ && gameObject_ && gameObject_->activeInHierarchy();
}

TaskHandle Component::StartTask(Task task) { return TaskScheduler::Start(std::move(task), this); }

void Component::StopAllTasks() {
    // Emptied before any Stop runs, so a change to tasks_ during the loop cannot upset it.
    auto tasks = std::move(tasks_);
    tasks_.clear();
    for (auto& w : tasks) TaskHandle(w).Stop();
}

void Component::RememberTask(const std::shared_ptr<detail::TaskState>& s) {
    // Prune finished ones now and then (at powers of two) so this stays amortised O(1).
    size_t n = tasks_.size();
    // n & (n - 1) is zero just for powers of two: 16 & 15 = 0 prunes, 17 & 16 = 16 does not.
    if (n >= 16 && (n & (n - 1)) == 0)
        std::erase_if(tasks_, [](const std::weak_ptr<detail::TaskState>& w) {
            auto p = w.lock();
            return !p || p->done;
        });
    tasks_.push_back(s);
}

void Component::MarkDestroying() { ObjectLifetime::MarkComponent(this); }

void Component::DestroyNow() { ObjectLifetime::TeardownComponent(this); }

}  // namespace mv
