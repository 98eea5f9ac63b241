#pragma once
// An agent walking the navigation mesh on the map plane: set a destination, the
// path is found at the agent's next step (pathPending until then), and the
// agent follows its corners at up to `speed`, speeding up and braking with
// `acceleration`, stopping `stoppingDistance` short (exactly on the goal when 0).
// Steps after Update; main thread only.
#include <limits>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Math.h"

namespace mv {

class NavMeshData;

class NavMeshAgent : public Component {
public:
    MV_CLASS(NavMeshAgent, Component)

    float speed = 3.5f;
    float angularSpeed = 120;
    float acceleration = 8;
    float stoppingDistance = 0;
    float radius = 0.5f;
    float height = 2;
    bool autoBraking = true;
    bool updatePosition = true;
    bool updateRotation = false;  // a 2D map: the agent turns about z when set

    bool SetDestination(Vector3 target);
    void ResetPath();
    bool Warp(Vector3 position);

    Vector3 destination() const { return destination_; }
    float remainingDistance() const;
    bool pathPending() const { return pending_; }
    bool hasPath() const { return !corners_.empty(); }
    bool isStopped() const { return stopped_; }
    void set_isStopped(bool s) { stopped_ = s; }
    Vector3 velocity() const { return {velocity_.x, velocity_.y, 0}; }
    void set_velocity(Vector3 v);
    bool isOnNavMesh() const;
    Vector3 steeringTarget() const;
    bool partialPath() const { return partial_; }
    std::vector<Vector3> corners() const;

    void OnEnable() override;
    void OnDisable() override;
    void StepAgent(float dt);

private:
    Vector3 destination_{};
    bool pending_ = false;
    bool stopped_ = false;
    bool partial_ = false;
    std::vector<Vector2> corners_;
    size_t next_ = 0;
    float currentSpeed_ = 0;
    Vector2 velocity_{};
    bool warned_ = false;
};

// Puts a navigation mesh in use while enabled.
class NavMeshSurface : public Component {
public:
    MV_CLASS(NavMeshSurface, Component)
    NavMeshData* navMeshData = nullptr;
    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace mv
