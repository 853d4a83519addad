// Teardown of a model's Bullet physics when the model is deleted: every
// constraint, body and motion object goes exactly once.
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <memory>

#include "DxGraphicsSystem.h"
#include "DxHandle.h"
#include "DxModel.h"
#include "DxModelPhysics.h"

namespace {

using namespace GameLib;

// Builds a small live Bullet world in the fixture, hangs it on a hand-made model and base, and
// deletes the model through its handle. The two counters rise and fall with the counted Bullet
// objects, so a leak shows as a number left above zero. The records being torn down are fixture
// members, which lets the test read their cleared pointers after the model has gone.
int motionStatesAlive = 0;
int filtersAlive = 0;

// The count drops through the virtual destructor, so a delete through a base class pointer is
// counted as well.
struct CountedMotionState : btDefaultMotionState {
  CountedMotionState() { ++motionStatesAlive; }
  ~CountedMotionState() override { --motionStatesAlive; }
};

struct CountedFilter : btOverlapFilterCallback {
  CountedFilter() { ++filtersAlive; }
  ~CountedFilter() override { --filtersAlive; }
  bool needBroadphaseCollision(btBroadphaseProxy*, btBroadphaseProxy*) const override { return true; }
};

class ModelPhysics : public ::testing::Test {
 protected:
  void SetUp() override {
    MV1_ResetCoreState();
    Handle_ResetForTests();
    Graphics_ResetSystemStateForTests();
    GraphicsSystemFlags.deviceInUse = 1;
    ASSERT_EQ(MV1_Startup(), 0);
    // The counters are globals and outlive a test, so they start from zero before the first object
    // is made.
    motionStatesAlive = filtersAlive = 0;

    PhysicsWorldRecord& w = physics.world;
    // Built in order of dependence: the dispatcher takes the configuration, and the world takes
    // all four parts.
    w.configuration = new btDefaultCollisionConfiguration();
    w.dispatcher = new btCollisionDispatcher(w.configuration);
    w.broadphase = new btDbvtBroadphase();
    w.solver = new btSequentialImpulseConstraintSolver();
    w.world = new btDiscreteDynamicsWorld(w.dispatcher, w.broadphase, w.solver, w.configuration);
    w.filter = new CountedFilter();
    w.world->getPairCache()->setOverlapFilterCallback(w.filter);
    for (int i = 0; i < 3; ++i) {
      auto* motion = new CountedMotionState();
      // The three bodies share the fixture's shape, which is a member and not the teardown's to
      // delete.
      btRigidBody::btRigidBodyConstructionInfo info(1.0f, motion, &shape, btVector3(0, 0, 0));
      auto* body = new btRigidBody(info);
      w.world->addRigidBody(body);
      bodies[i].motion = motion;
      bodies[i].body = body;
    }
    auto* joint =
        new btPoint2PointConstraint(*bodies[0].body, *bodies[1].body, btVector3(0, 1, 0), btVector3(0, -1, 0));
    w.world->addConstraint(joint);
    joints[0].constraint = joint;
    physics.rigidBodyCount = 3;
    physics.rigidBodies = bodies;
    physics.jointCount = 1;
    physics.joints = joints;
    // The three spheres start at the same place, so one step gives the world overlapping pairs to
    // clean up.
    w.world->stepSimulation(1.0f / 60.0f);
  }
  void TearDown() override {
    MV1_Shutdown();
    MV1_ResetCoreState();
    Handle_ResetForTests();
    Graphics_ResetSystemStateForTests();
  }

  btSphereShape shape{1.0f};
  ModelRigidBodyEntry bodies[3];
  ModelJointEntry joints[1];
  ModelPhysicsData physics;
};

TEST_F(ModelPhysics, DeletingTheModelTearsTheWorldDown) {
  // The third body was handed back to the world: the world's teardown
  // deletes its motion object, the entry does not.
  bodies[2].detached = 1;
  ModelBaseHandleData* base = nullptr;
  const int baseHandle = Handle_Add(HandleType_ModelBase, 0, -1);
  const int modelHandle = Handle_Add(HandleType_Model, 0, -1);
  base = MV1_GetModelBase(baseHandle);
  ModelHandleData* model = MV1_GetModel(modelHandle);
  ASSERT_NE(base, nullptr);
  ASSERT_NE(model, nullptr);
  // The one use stands for the model, so deleting the model takes the count to zero and the base
  // goes too.
  base->useCount = 1;
  base->rigidBodyCount = 3;
  base->jointCount = 1;
  base->firstModel = base->lastModel = model;
  base->modelCount = 1;
  model->base = base;
  model->baseHandle = baseHandle;
  model->physics = &physics;
  EXPECT_EQ(motionStatesAlive, 3);
  ASSERT_EQ(Handle_Delete(modelHandle), 0);
  // Two motion objects go through their entries and the detached body's through the world.
  EXPECT_EQ(motionStatesAlive, 0);
  EXPECT_EQ(filtersAlive, 0);
  EXPECT_EQ(physics.world.world, nullptr);
  EXPECT_EQ(physics.world.configuration, nullptr);
  EXPECT_EQ(physics.world.dispatcher, nullptr);
  EXPECT_EQ(physics.world.broadphase, nullptr);
  EXPECT_EQ(physics.world.solver, nullptr);
  EXPECT_EQ(physics.world.filter, nullptr);
  EXPECT_EQ(bodies[0].motion, nullptr);
  EXPECT_EQ(joints[0].constraint, nullptr);
  EXPECT_EQ(MV1_GetModelBase(baseHandle), nullptr);       // the model held the last use
  EXPECT_EQ(MV1_DestroyPhysicsWorld(physics.world), -1);  // nothing left to tear down
}

}  // namespace
