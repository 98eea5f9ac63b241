/*
 * Moves agents over the navigation mesh, once a frame after Update. Enabled agents put themselves
 * in a shared list, and the \"Navigation\" module, installed when first needed, calls StepAgent
 * for them. SetDestination only records the goal; the next step asks NavMesh for the corners, and
 * later steps walk along them, writing position and, if wanted, rotation to the transform.
 * NavMeshSurface supplies the meshes by adding its data while enabled.
 */
#include "engine/nav/NavMeshAgent.h"

#include <algorithm>
#include <cmath>

#include "engine/core/EngineModule.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/nav/NavMeshData.h"

namespace mv {

namespace {

std::vector<NavMeshAgent*>& Agents() {
    static std::vector<NavMeshAgent*> a;
    return a;
}

// The remembered pointer is trusted only while the registry still lists that same module, so the
// module is installed again after the registry was emptied.
void EnsureModule() {
    static EngineModule* m = nullptr;
    if (m && EngineModules::Find("Navigation") == m) return;
    m = &EngineModules::Install(std::make_unique<FunctionModule>(
        "Navigation", std::initializer_list<FramePhase>{FramePhase::Update},
        [](FramePhase) {
            // Steps run over a copy, since the list may change meanwhile. The lookup skips an
            // agent that was disabled during the pass; one enabled during it waits for the next
            // frame.
            auto list = Agents();
            for (NavMeshAgent* a : list)
                if (std::find(Agents().begin(), Agents().end(), a) != Agents().end()) a->StepAgent(Time::deltaTime());
        },
        [] {
            Agents().clear();
            NavMesh::RemoveAllNavMeshData();
        }));
}

Vector2 Flat(Vector3 v) { return {v.x, v.y}; }

}  // namespace

void NavMeshAgent::Declare(TypeBuilder<NavMeshAgent>& t) {
    t.Module("Engine")
        .Field("speed", &NavMeshAgent::speed)
        .Field("angularSpeed", &NavMeshAgent::angularSpeed)
        .Field("acceleration", &NavMeshAgent::acceleration)
        .Field("stoppingDistance", &NavMeshAgent::stoppingDistance)
        .Field("radius", &NavMeshAgent::radius)
        .Field("height", &NavMeshAgent::height)
        .Field("autoBraking", &NavMeshAgent::autoBraking)
        .Field("updatePosition", &NavMeshAgent::updatePosition)
        .Field("updateRotation", &NavMeshAgent::updateRotation)
        .Method("SetDestination", &NavMeshAgent::SetDestination)
        .Method("ResetPath", &NavMeshAgent::ResetPath)
        .Method("Warp", &NavMeshAgent::Warp)
        .Property("destination", &NavMeshAgent::destination, [](NavMeshAgent& a, Vector3 d) { a.SetDestination(d); })
        .Property("remainingDistance", &NavMeshAgent::remainingDistance)
        .Property("pathPending", &NavMeshAgent::pathPending)
        .Property("hasPath", &NavMeshAgent::hasPath)
        .Property("isStopped", &NavMeshAgent::isStopped, &NavMeshAgent::set_isStopped)
        .Property("velocity", &NavMeshAgent::velocity, &NavMeshAgent::set_velocity)
        .Property("isOnNavMesh", &NavMeshAgent::isOnNavMesh)
        .Property("steeringTarget", &NavMeshAgent::steeringTarget)
        .Property("isPathPartial", &NavMeshAgent::partialPath)
        .Method("GetCorners", &NavMeshAgent::corners);
}

void NavMeshAgent::OnEnable() {
    EnsureModule();
    Agents().push_back(this);
}

void NavMeshAgent::OnDisable() {
    std::erase(Agents(), this);
    ResetPath();
}

// On failure an earlier path goes on unchanged, and the warning is given once per agent. On
// success only the goal is noted, so several calls within a frame cost one path search.
bool NavMeshAgent::SetDestination(Vector3 target) {
    if (!isOnNavMesh()) {
        if (!warned_) {
            warned_ = true;
            LogWarning("NavMeshAgent on \"" + gameObject()->name() + "\": not on a navigation mesh");
        }
        return false;
    }
    destination_ = target;
    pending_ = true;
    return true;
}

// Leaves destination_ and stopped_ as they are.
void NavMeshAgent::ResetPath() {
    corners_.clear();
    next_ = 0;
    pending_ = false;
    partial_ = false;
    velocity_ = {};
    currentSpeed_ = 0;
}

// The path is dropped even if no mesh lies within 1 unit and the agent stays where it is. The
// agent's own z is kept.
bool NavMeshAgent::Warp(Vector3 p) {
    ResetPath();
    Vector3 on;
    if (!NavMesh::SamplePosition(p, 1.0f, on)) return false;
    transform()->set_position({on.x, on.y, transform()->position().z});
    return true;
}

bool NavMeshAgent::isOnNavMesh() const { return NavMesh::Find(Flat(transform()->position())) != nullptr; }

// Only the speed carries over into the next step, as the value to accelerate or brake from; the
// direction comes from the path.
void NavMeshAgent::set_velocity(Vector3 v) {
    velocity_ = {v.x, v.y};
    currentSpeed_ = velocity_.Magnitude();
}

// Infinity while a search is pending, so a test for \"close enough\" can't pass too early. From
// (0, 0) with corners (3, 0) and (3, 4) left it is 3 + 4 = 7.
float NavMeshAgent::remainingDistance() const {
    if (pending_) return std::numeric_limits<float>::infinity();
    if (corners_.empty() || next_ >= corners_.size()) return 0;
    Vector2 at = Flat(transform()->position());
    float d = Vector2::Distance(at, corners_[next_]);
    for (size_t i = next_ + 1; i < corners_.size(); ++i) d += Vector2::Distance(corners_[i - 1], corners_[i]);
    return d;
}

Vector3 NavMeshAgent::steeringTarget() const {
    if (corners_.empty() || next_ >= corners_.size()) return transform()->position();
    return {corners_[next_].x, corners_[next_].y, transform()->position().z};
}

std::vector<Vector3> NavMeshAgent::corners() const {
    std::vector<Vector3> out;
    float z = transform()->position().z;
    for (Vector2 c : corners_) out.push_back({c.x, c.y, z});
    return out;
}

void NavMeshAgent::StepAgent(float dt) {
    Transform* t = transform();
    Vector2 at = Flat(t->position());
    if (pending_) {
        pending_ = false;
        corners_.clear();
        NavMeshData* mesh = NavMesh::Find(at);
        // Corner 0 is the starting point itself, so walking begins at corner 1.
        if (mesh && mesh->CalculatePath(at, Flat(destination_), corners_, &partial_)) next_ = 1;
        // Doubling a lone corner gives index 1 something to point at, and the agent arrives in the
        // normal way.
        if (corners_.size() == 1) corners_.push_back(corners_[0]);
    }
    if (corners_.empty() || next_ >= corners_.size() || stopped_ || dt <= 0) {
        // A zero dt alone keeps velocity and speed, so they survive a paused frame.
        if (stopped_ || corners_.empty() || next_ >= corners_.size()) {
            velocity_ = {};
            currentSpeed_ = 0;
        }
        return;
    }
    float remaining = remainingDistance();
    float goalLeft = std::max(0.0f, remaining - stoppingDistance);
    float desired = speed;
    // The highest speed from which `acceleration` can still stop in time, sqrt(2 * a * d): with 8
    // and 0.25 units left it is 2.
    if (autoBraking) desired = std::min(desired, std::sqrt(2 * std::max(acceleration, 1e-3f) * goalLeft));
    currentSpeed_ = Mathf::MoveTowards(currentSpeed_, desired, acceleration * dt);
    // Never stalls short of the goal while braking.
    float travel = std::max(currentSpeed_, std::min(speed, 0.05f)) * dt;
    if (travel >= goalLeft) travel = goalLeft;
    Vector2 start = at;
    // One step can pass several corners: with 0.5 to travel and a corner 0.2 away, the remaining
    // 0.3 goes along the next leg. The division below is by d, which is larger than travel and so
    // above 0.
    while (travel > 0 && next_ < corners_.size()) {
        float d = Vector2::Distance(at, corners_[next_]);
        if (d <= travel) {
            at = corners_[next_];
            travel -= d;
            ++next_;
        } else {
            at = at + (corners_[next_] - at) * (travel / d);
            travel = 0;
        }
    }
    const bool arrived = next_ >= corners_.size() || goalLeft <= 1e-6f;
    // Taken from the way really covered, so it is shorter than the speed where the path bends.
    velocity_ = dt > 0 ? (at - start) * (1 / dt) : Vector2{};
    if (arrived) {
        // Removes rounding error at the goal. On a partial path the last corner is the nearest
        // point that can be reached.
        if (stoppingDistance <= 0 && !corners_.empty()) at = corners_.back();
        // Marks the path as walked: remainingDistance is 0, while hasPath stays true until
        // ResetPath or a new search.
        next_ = corners_.size();
        velocity_ = {};
        currentSpeed_ = 0;
    }
    if (updatePosition) t->set_position({at.x, at.y, t->position().z});
    // Standing still has no direction; atan2(0, 0) would turn the agent towards 0 degrees.
    if (updateRotation && velocity_.Magnitude() > 1e-5f) {
        float want = std::atan2(velocity_.y, velocity_.x) * Mathf::Rad2Deg;
        Vector3 e = t->localEulerAngles();
        // The shorter way round: from 350 to 10 degrees is +20. At 120 degrees a second and dt
        // 0.02 a step turns at most 2.4.
        float turn = Mathf::DeltaAngle(e.z, want);
        float maxTurn = angularSpeed * dt;
        e.z += std::clamp(turn, -maxTurn, maxTurn);
        t->set_localEulerAngles(e);
    }
}

void NavMeshSurface::Declare(TypeBuilder<NavMeshSurface>& t) {
    t.Module("Engine").Field("navMeshData", &NavMeshSurface::navMeshData);
}

void NavMeshSurface::OnEnable() {
    EnsureModule();
    NavMesh::AddNavMeshData(navMeshData);
}

void NavMeshSurface::OnDisable() { NavMesh::RemoveNavMeshData(navMeshData); }

}  // namespace mv
