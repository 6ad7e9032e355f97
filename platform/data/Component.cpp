// TComponent ownership and notifications; TCustomConnection.
#include "platform/data/Component.h"

#include <algorithm>

#include "engine/library/system/Win1252Case.h"

namespace plat {

// Keeps a tree of components in which an owner deletes what it owns, and spreads word of
// insertions and removals through the virtual Notification. Interest between components is
// recorded in freeNotifies_ on both sides, so whichever is destroyed first can reach the other and
// strike itself from its list. TCustomConnection adds a connected switch whose value is held back
// while loading and put into effect by Loaded.
TComponent::TComponent(TComponent* owner) {
  if (owner)
    owner->InsertComponent(this);
}

TComponent::~TComponent() {
  state_ |= csDestroying;
  // Whoever asked to hear of this component's end hears it first.
  while (!freeNotifies_.empty()) {
    // The entry leaves both lists before the call, so the listener may change its interest list in
    // Notification without upsetting this loop.
    TComponent* listener = freeNotifies_.back();
    freeNotifies_.pop_back();
    auto& back = listener->freeNotifies_;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    listener->Notification(this, opRemove);
  }
  while (!components_.empty()) {
    // RemoveComponent erases the child during this delete, which is what ends the loop;
    // csDestroying keeps it from notifying the siblings.
    TComponent* child = components_.back();
    delete child;  // its destructor takes it out of components_
  }
  if (owner_)
    owner_->RemoveComponent(this);
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  if (name.empty())
    return nullptr;
  for (TComponent* component : components_)
    if (kestro::Win1252SameTextNoCase(component->Name(), name))
      return component;
  return nullptr;
}

void TComponent::EndLoading() {
  if (Loading())
    Loaded();
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove)
    RemoveFreeNotification(component);
}

void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this)
    return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end())
    freeNotifies_.push_back(component);
  if (std::find(component->freeNotifies_.begin(), component->freeNotifies_.end(), this) ==
      component->freeNotifies_.end())
    component->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), component), freeNotifies_.end());
  if (component)
    component->freeNotifies_.erase(std::remove(component->freeNotifies_.begin(), component->freeNotifies_.end(), this),
                                   component->freeNotifies_.end());
}

void TComponent::InsertComponent(TComponent* component) {
  component->owner_ = this;
  components_.push_back(component);
  // The list is copied because a Notification may insert or remove components. It already holds
  // the new one, which therefore hears of itself too.
  for (TComponent* other : std::vector<TComponent*>(components_))
    other->Notification(component, opInsert);
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  components_.erase(std::remove(components_.begin(), components_.end(), component), components_.end());
  component->owner_ = nullptr;
  if (!Destroying()) {
    for (TComponent* other : std::vector<TComponent*>(components_))
      other->Notification(component, opRemove);
    Notification(component, opRemove);
  }
}

// --- TCustomConnection -------------------------------------------------------

TCustomConnection::~TCustomConnection() = default;

void TCustomConnection::SetConnected(bool value) {
  if (Loading()) {
    streamedConnected_ = value;
    return;
  }
  // Asking for the present state runs no events.
  if (value == GetConnected())
    return;
  if (value) {
    if (BeforeConnect)
      BeforeConnect(*this);
    // An exception from here skips AfterConnect and goes to the caller.
    DoConnect();
    if (AfterConnect)
      AfterConnect(*this);
  } else {
    if (BeforeDisconnect)
      BeforeDisconnect(*this);
    DoDisconnect();
    if (AfterDisconnect)
      AfterDisconnect(*this);
  }
}

void TCustomConnection::RegisterClient(TDataSet* dataSet) {
  if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end())
    dataSets_.push_back(dataSet);
}

void TCustomConnection::UnRegisterClient(TDataSet* dataSet) {
  dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), dataSet), dataSets_.end());
}

void TCustomConnection::Loaded() {
  // csLoading has to be cleared first, or SetConnected would merely store the value again.
  TComponent::Loaded();
  if (streamedConnected_)
    SetConnected(true);
}

}  // namespace plat
