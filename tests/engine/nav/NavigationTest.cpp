// Navigation: a mesh baked from a map's polygons with an obstacle, an agent
// walking around it to its destination with the remaining distance falling,
// and corrupt mesh and polygon files.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/EngineTypes.h"
#include "engine/core/Transform.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavMeshData.h"
#include "engine/scene/Resources.h"
#include "support/TestSupport.h"
#include "../EngineFixture.h"

namespace mv::test {
namespace {

// A 10 x 10 room with a wall from the bottom up to y 8 between x 4 and 6.
const char* kRoom = R"({"cellSize": 0.1, "agentRadius": 0.3,
  "walkable": [[[0, 0], [10, 0], [10, 10], [0, 10]]],
  "obstacles": [[[4, 0], [6, 0], [6, 8], [4, 8]]]})";

class NavigationTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        RegisterEngineTypes();
        NavBakeInput in;
        std::string err;
        ASSERT_TRUE(NavBakeInput::FromJson(kRoom, in, err)) << err;
        std::string bytes = NavMeshData::Bake(in, err);
        ASSERT_FALSE(bytes.empty()) << err;
        mesh = NavMeshData::FromBytes(bytes, err);
        ASSERT_NE(mesh, nullptr) << err;
        NavMesh::AddNavMeshData(mesh.get());
        Frame();
    }
    void TearDown() override {
        NavMesh::RemoveAllNavMeshData();
        EngineTest::TearDown();
    }
    std::unique_ptr<NavMeshData> mesh;
};

TEST_F(NavigationTest, PathsGoAroundTheObstacle) {
    EXPECT_GT(mesh->polygonCount(), 1);
    std::vector<Vector2> c;
    bool partial = true;
    ASSERT_TRUE(mesh->CalculatePath({2, 2}, {8, 2}, c, &partial));
    EXPECT_FALSE(partial);
    ASSERT_GE(c.size(), 3u);
    EXPECT_NEAR(c.front().x, 2, 0.1);
    EXPECT_NEAR(c.back().x, 8, 0.1);
    float top = 0;
    for (Vector2 p : c) top = std::max(top, p.y);
    EXPECT_GT(top, 8.2f);  // over the wall's end, a radius clear of it
    Vector2 near;
    EXPECT_FALSE(mesh->SamplePosition({5, 4}, 0.5f, near));  // inside the wall
    EXPECT_TRUE(mesh->SamplePosition({5, 4}, 2, near));
    EXPECT_FALSE(mesh->CalculatePath({-20, -20}, {8, 2}, c));  // not on the mesh
}

TEST_F(NavigationTest, AgentReachesItsDestinationAroundTheWall) {
    auto* go = GameObject::Create("hero");
    go->transform()->set_position({2, 2, -1});
    auto* agent = go->AddComponent<NavMeshAgent>();
    agent->speed = 4;
    agent->acceleration = 20;
    ASSERT_TRUE(agent->isOnNavMesh());
    ASSERT_TRUE(agent->SetDestination({8, 2, 0}));
    EXPECT_TRUE(agent->pathPending());
    EXPECT_TRUE(std::isinf(agent->remainingDistance()));
    Frame(1.0 / 30);
    EXPECT_FALSE(agent->pathPending());
    EXPECT_TRUE(agent->hasPath());
    float first = agent->remainingDistance();
    EXPECT_GT(first, 12);  // around the wall: far more than the 6 straight across
    float last = first;
    int frames = 0;
    bool clipped = false;
    while (frames++ < 30 * 20) {
        Frame(1.0 / 30);
        Vector3 p = go->transform()->position();
        clipped |= p.x > 3.8f && p.x < 6.2f && p.y < 8.1f;
        float r = agent->remainingDistance();
        EXPECT_LE(r, last + 1e-4f);
        last = r;
        if (r == 0) break;
    }
    EXPECT_FALSE(clipped);
    Vector3 p = go->transform()->position();
    EXPECT_NEAR(p.x, 8, 1e-3);  // exactly there: within 0.001 in x and y
    EXPECT_NEAR(p.y, 2, 1e-3);
    EXPECT_FLOAT_EQ(p.z, -1);  // the map plane's depth is the object's own
    EXPECT_FLOAT_EQ(agent->velocity().Magnitude(), 0);
    // At about 4 units a second over a 14-odd unit path: some 3.5 to 5 seconds.
    EXPECT_GT(frames, 30 * 3);
    EXPECT_LT(frames, 30 * 6);

    // Stopping short, stopped, warped.
    agent->stoppingDistance = 1;
    agent->SetDestination({8, 6, 0});
    for (int i = 0; i < 60; ++i) Frame(1.0 / 30);
    EXPECT_NEAR(Vector2::Distance({go->transform()->position().x, go->transform()->position().y}, {8, 6}), 1, 0.05);
    agent->stoppingDistance = 0;
    agent->set_isStopped(true);
    agent->SetDestination({8, 9, 0});
    Frame(0.5);
    EXPECT_NEAR(go->transform()->position().y, 5, 0.05);
    EXPECT_TRUE(agent->Warp({1, 1, 0}));
    EXPECT_NEAR(go->transform()->position().x, 1, 1e-3);
    EXPECT_FALSE(agent->hasPath());
}

TEST_F(NavigationTest, AnUnreachableGoalGivesTheNearestReachablePoint) {
    auto* go = GameObject::Create("walker");
    go->transform()->set_position({2, 2, 0});
    auto* agent = go->AddComponent<NavMeshAgent>();
    agent->SetDestination({5, 4, 0});  // inside the wall
    for (int i = 0; i < 30 * 6; ++i) Frame(1.0 / 30);
    Vector3 p = go->transform()->position();
    EXPECT_GT(std::fabs(p.x - 5) + std::fabs(p.y - 4), 0.001);  // never on the goal
    EXPECT_LT(Vector2::Distance({p.x, p.y}, {5, 4}), 1.6f);  // but as near as the mesh goes
}

TEST_F(NavigationTest, MeshesFromTheGameFolderAndCorruptFiles) {
    TempDir dir;
    WriteFile(dir / "Maps/room.navpoly", kRoom);
    std::string err;
    NavBakeInput in;
    ASSERT_TRUE(NavBakeInput::FromJson(kRoom, in, err));
    std::string baked = NavMeshData::Bake(in, err);
    WriteFile(dir / "Maps/baked.navmesh", baked);
    std::string flipped = baked;
    flipped[baked.size() / 2] ^= 0x55;
    WriteFile(dir / "Maps/flipped.navmesh", flipped);
    WriteFile(dir / "Maps/short.navmesh", baked.substr(0, baked.size() - 10));
    WriteFile(dir / "Maps/bad.navpoly", R"({"walkable": [[[0, 0], [1, 0]]]})");
    Resources::SetRoot(dir.path());
    EXPECT_NE(Resources::Load<NavMeshData>("Maps/room"), nullptr);
    EXPECT_NE(Resources::Load<NavMeshData>("Maps/baked"), nullptr);
    EXPECT_EQ(Resources::Load("Maps/flipped"), nullptr);
    EXPECT_TRUE(log->Contains("checksum"));
    EXPECT_EQ(Resources::Load("Maps/short"), nullptr);
    EXPECT_TRUE(log->Contains("truncated"));
    EXPECT_EQ(Resources::Load("Maps/bad"), nullptr);
    EXPECT_TRUE(log->Contains("at least three"));

    struct Bad {
        const char* text;
        const char* says;
    };
    const Bad bad[] = {
        {"[]", "JSON object"},
        {R"({"obstacles": []})", "needs \"walkable\""},
        {R"({"walkable": [[[0, 0], [1, 0], ["a", 1]]]})", "a point is [x, y]"},
        {R"({"walkable": [[[0, 0], [1, 0], [1, 1]]], "cellSize": 0})", "cellSize"},
    };
    for (const Bad& b : bad) {
        NavBakeInput x;
        std::string why;
        EXPECT_FALSE(NavBakeInput::FromJson(b.text, x, why)) << b.text;
        EXPECT_NE(why.find(b.says), std::string::npos) << why;
    }
    // A radius wider than the room leaves nothing to walk on.
    NavBakeInput fat;
    ASSERT_TRUE(NavBakeInput::FromJson(R"({"agentRadius": 8, "walkable": [[[0, 0], [4, 0], [4, 4], [0, 4]]]})", fat, err));
    EXPECT_TRUE(NavMeshData::Bake(fat, err).empty());
    EXPECT_NE(err.find("nothing walkable"), std::string::npos) << err;
}

}  // namespace
}  // namespace mv::test
