// The component framework the dataset components stand on: TComponent (a
// name, an owner that frees what it owns, notifications when a component is
// inserted into or removed from an owner, and the loading bracket in place
// of a form reader) and TCustomConnection (Connected with its four events
// and the datasets that use the connection). One thread at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class TDataSet;

enum TOperation { opInsert, opRemove };

using TComponentState = unsigned;
constexpr TComponentState csLoading = 1, csDestroying = 2, csDesigning = 4;

class TComponent {
public:
  // Inserts the new component into Owner's list when Owner is given.
  explicit TComponent(TComponent* owner = nullptr);
  // Tells the owner, frees every owned component (last first) and leaves the
  // owner's list.
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& name) { name_ = name; }
  TComponent* Owner() const { return owner_; }
  TComponentState ComponentState() const { return state_; }
  bool Loading() const { return (state_ & csLoading) != 0; }
  bool Destroying() const { return (state_ & csDestroying) != 0; }

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Component(int index) const { return components_[index]; }
  // The owned component of that name (ignoring case), or null.
  TComponent* FindComponent(const std::string& name) const;

  // The loading bracket: settings made between BeginLoading and EndLoading
  // are only stored; EndLoading calls Loaded, which applies them. It stands
  // in for reading a component from a form.
  void BeginLoading() { state_ |= csLoading; }
  void EndLoading();

  // Called for every component of an owner when one of its components is
  // inserted or removed (also on the component itself when it is removed
  // from another's interest list by FreeNotification).
  virtual void Notification(TComponent* component, TOperation operation);
  // Asks to be told (opRemove) when Component is destroyed.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

protected:
  virtual void Loaded() { state_ &= ~csLoading; }
  void MarkDestroying() { state_ |= csDestroying; }

private:
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  std::string name_;
  TComponent* owner_ = nullptr;
  TComponentState state_ = 0;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
};

using TNotifyEvent = std::function<void(TComponent& sender)>;

class TCustomConnection : public TComponent {
public:
  explicit TCustomConnection(TComponent* owner = nullptr) : TComponent(owner) {}
  ~TCustomConnection() override;

  bool Connected() const { return GetConnected(); }
  // True connects (BeforeConnect, DoConnect, AfterConnect), false
  // disconnects (BeforeDisconnect, DoDisconnect, AfterDisconnect); while
  // loading the value is only kept for Loaded.
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // The datasets that use the connection, in the order they registered.
  int DataSetCount() const { return static_cast<int>(dataSets_.size()); }
  TDataSet* DataSet(int index) const { return dataSets_[index]; }
  void RegisterClient(TDataSet* dataSet);
  void UnRegisterClient(TDataSet* dataSet);

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() const { return false; }
  void Loaded() override;
  bool StreamedConnected() const { return streamedConnected_; }

private:
  std::vector<TDataSet*> dataSets_;
  bool streamedConnected_ = false;
};

}  // namespace plat
