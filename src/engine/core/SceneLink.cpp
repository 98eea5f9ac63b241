/*
 * Holds the one installed scene link in a function-local static; Get returns null until Install
 * supplies one.
 */
#include "engine/core/SceneLink.h"

namespace mv {

namespace {
std::shared_ptr<SceneLink>& Link() {
    static std::shared_ptr<SceneLink> l;
    return l;
}
}  // namespace

void SceneLink::Install(std::shared_ptr<SceneLink> link) { Link() = std::move(link); }

SceneLink* SceneLink::Get() { return Link().get(); }

}  // namespace mv
