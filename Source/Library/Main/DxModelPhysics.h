// The physics objects of a placed model and their teardown. A model's
// physics world is six Bullet objects made together; its rigid bodies and
// joints are entries that point into that world.
#pragma once

#include <cstdint>

class btDefaultCollisionConfiguration;
class btCollisionDispatcher;
class btBroadphaseInterface;
class btConstraintSolver;
class btDiscreteDynamicsWorld;
class btOverlapFilterCallback;
class btMotionState;
class btRigidBody;
class btTypedConstraint;

namespace GameLib {

struct ModelHandleData;

// The world and what it is made of, deleted in the reverse order of their
// dependencies: the filter, the world, then solver, broadphase, dispatcher
// and configuration.
struct PhysicsWorldRecord {
  btDefaultCollisionConfiguration* configuration = nullptr;
  btCollisionDispatcher* dispatcher = nullptr;
  btBroadphaseInterface* broadphase = nullptr;
  btConstraintSolver* solver = nullptr;
  btDiscreteDynamicsWorld* world = nullptr;
  btOverlapFilterCallback* filter = nullptr;
};

// One per base rigid body. While `detached` is clear the entry owns its
// motion object; the body itself belongs to the world.
struct ModelRigidBodyEntry {
  std::int32_t detached = 0;
  btMotionState* motion = nullptr;
  btRigidBody* body = nullptr;
  void* link = nullptr;
};

struct ModelJointEntry {
  std::int32_t detached = 0;
  btTypedConstraint* constraint = nullptr;
};

// A model's physics: the world and its body and joint entries.
struct ModelPhysicsData {
  PhysicsWorldRecord world;
  std::int32_t rigidBodyCount = 0;
  ModelRigidBodyEntry* rigidBodies = nullptr;
  std::int32_t jointCount = 0;
  ModelJointEntry* joints = nullptr;
};

// Deletes every constraint and collision object of the world (last to
// first), then the six objects; -1 when there is no dynamics world.
int MV1_DestroyPhysicsWorld(PhysicsWorldRecord& world);

}  // namespace GameLib
