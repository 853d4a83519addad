// Teardown of a model's Bullet physics.
#include "DxModelPhysics.h"

#include <btBulletDynamicsCommon.h>

#include "DxModel.h"

namespace GameLib {

// Tears down a model's Bullet objects in two steps. The release function first takes the motion
// objects and pointers out of the model's entries, then hands the world record to the destroy
// function, which deletes constraints, bodies and lastly the parts the world was built from. A
// null world pointer marks a record already torn down.
int MV1_DestroyPhysicsWorld(PhysicsWorldRecord& world) {
  if (world.world == nullptr) return -1;
  btDiscreteDynamicsWorld* dynamics = world.world;
  // Constraints go before the bodies because Bullet's removeConstraint still reaches into the two
  // bodies a constraint joins.
  for (int i = dynamics->getNumConstraints() - 1; i >= 0; --i) {
    btTypedConstraint* constraint = dynamics->getConstraint(i);
    dynamics->removeConstraint(constraint);
    delete constraint;
  }
  btCollisionObjectArray& objects = dynamics->getCollisionObjectArray();
  for (int i = dynamics->getNumCollisionObjects() - 1; i >= 0; --i) {
    btCollisionObject* object = objects[i];
    btRigidBody* body = btRigidBody::upcast(object);
    if (body != nullptr && body->getMotionState() != nullptr) {
      delete body->getMotionState();
      body->setMotionState(nullptr);
    }
    dynamics->removeCollisionObject(object);
    delete object;
  }
  delete world.filter;
  world.filter = nullptr;
  delete world.world;
  world.world = nullptr;
  delete world.solver;
  world.solver = nullptr;
  delete world.broadphase;
  world.broadphase = nullptr;
  delete world.dispatcher;
  world.dispatcher = nullptr;
  delete world.configuration;
  world.configuration = nullptr;
  return 0;
}

// The entries are handled while the world still exists, since entry.body is read here and deleted
// with the world. Detached entries keep their pointers.
int MV1_ReleasePhysics(ModelHandleData* model) {
  ModelPhysicsData* physics = model->physics;
  if (physics == nullptr) return 0;
  for (int i = 0; i < physics->rigidBodyCount; ++i) {
    ModelRigidBodyEntry& entry = physics->rigidBodies[i];
    if (entry.detached != 0) continue;
    // The world deletes the body; the entry's motion object goes here, and
    // the body forgets it so the world does not delete it again.
    if (entry.body != nullptr && entry.body->getMotionState() == entry.motion) entry.body->setMotionState(nullptr);
    delete entry.motion;
    entry.motion = nullptr;
    entry.body = nullptr;
    entry.link = nullptr;
  }
  for (int i = 0; i < physics->jointCount; ++i)
    if (physics->joints[i].detached == 0) physics->joints[i].constraint = nullptr;
  MV1_DestroyPhysicsWorld(physics->world);
  return 0;
}

}  // namespace GameLib
