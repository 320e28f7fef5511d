#include "velka/session.h"

#include <cassert>

#include "log.h"

namespace velka::internal {

VelkaStub::VelkaStub(std::shared_ptr<Session> s, unsigned index, unsigned instance)
    : session(std::move(s)), typeIndex(index), instanceId(instance)
{
}

VelkaStub::~VelkaStub() = default;

Packet VelkaStub::startMessage() const
{
    Packet packet;
    packet.serialize_unsigned(typeIndex);
    packet.serialize_unsigned(instanceId);
    return packet;
}

void VelkaStub::send(const Packet& packet)
{
    if (!session) {
        logBare("Attempted send from disconnected stub\n");
        return;
    }
    session->send(packet);
}

unsigned VelkaStub::instanceIdFor(const TypeId& type, const void* target,
                                  const std::function<VelkaSkeleton*()>& makeSkeleton)
{
    assert(target != nullptr);
    if (!session)
        return 0;
    if (unsigned id = session->getSkeletonId(target))
        return id;
    return session->addSkeleton(type, makeSkeleton());
}

VelkaSkeleton::~VelkaSkeleton() = default;

Session::Session(Token, SendFunction send, std::map<TypeId, unsigned> transmitMap,
                 std::map<unsigned, TypeId> receiveMap)
    : send_(std::move(send)), transmitMap_(std::move(transmitMap)), receiveMap_(std::move(receiveMap))
{
    // Negotiated indexes count from 0; a map given with far larger ones is
    // served through the maps alone.
    for (const auto& [index, type] : receiveMap_) {
        if (index >= maxListedIndex)
            continue;
        if (listsByIndex_.size() <= index)
            listsByIndex_.resize(index + 1);
        listsByIndex_[index] = &skeletons_[type];
    }
}

std::shared_ptr<Session> Session::create(SendFunction send, std::map<TypeId, unsigned> transmitMap,
                                         std::map<unsigned, TypeId> receiveMap, const Services& services)
{
    auto session = std::make_shared<Session>(Token{}, std::move(send), std::move(transmitMap), std::move(receiveMap));
    for (const auto& [type, skeleton] : services)
        session->addService(type, skeleton);
    return session;
}

Session::~Session()
{
    endSession();
}

unsigned Session::registerSkeleton(const TypeId& type, VelkaSkeleton* skeleton)
{
    auto& list = skeletons_[type];
    list.push_back(skeleton);
    const auto id = static_cast<unsigned>(list.size());
    targets_[skeleton->targetObject()] = id;
    skeleton->setSession(shared_from_this());
    return id;
}

unsigned Session::addService(const TypeId& type, VelkaSkeleton* skeleton)
{
    return registerSkeleton(type, skeleton);
}

unsigned Session::addSkeleton(const TypeId& type, VelkaSkeleton* skeleton)
{
    owned_.emplace_back(skeleton);
    return registerSkeleton(type, skeleton);
}

VelkaSkeleton* Session::getSkeleton(const TypeId& type, unsigned instanceId) const
{
    auto it = skeletons_.find(type);
    if (it == skeletons_.end() || instanceId == 0 || instanceId > it->second.size())
        return nullptr;
    return it->second[instanceId - 1];
}

VelkaSkeleton* Session::getSkeleton(unsigned typeIndex, unsigned instanceId) const
{
    // Every incoming call comes here: an index into a table instead of a
    // lookup by index and another by the 32-byte type id.
    if (typeIndex < listsByIndex_.size()) {
        const std::vector<VelkaSkeleton*>* list = listsByIndex_[typeIndex];
        if (!list || instanceId == 0 || instanceId > list->size())
            return nullptr;
        return (*list)[instanceId - 1];
    }
    auto it = receiveMap_.find(typeIndex);
    return it == receiveMap_.end() ? nullptr : getSkeleton(it->second, instanceId);
}

unsigned Session::getSkeletonId(const void* target) const
{
    auto it = targets_.find(target);
    return it == targets_.end() ? 0 : it->second;
}

bool Session::canReceive(const TypeId& type) const
{
    for (const auto& [index, id] : receiveMap_)
        if (id == type)
            return true;
    return false;
}

bool Session::makeRoomInStubCache()
{
    if (stubs_.size() < maxCachedStubs)
        return true;
    for (auto it = stubs_.begin(); it != stubs_.end();) {
        if (it->second.use_count() == 1) {
            it->second->endSession();
            it = stubs_.erase(it);
        } else {
            ++it;
        }
    }
    return stubs_.size() < maxCachedStubs;
}

std::shared_ptr<VelkaStub> Session::getStub(const TypeId& type, unsigned instanceId, const StubFactory& factory)
{
    const auto key = std::make_pair(type, instanceId);
    if (auto it = stubs_.find(key); it != stubs_.end())
        return it->second;
    auto index = transmitMap_.find(type);
    if (index == transmitMap_.end())
        return nullptr;
    if (!makeRoomInStubCache()) {
        if (unreachableLines_.admit())
            log("Too many remote objects in one session; instance {} not reachable\n", instanceId);
        return nullptr;
    }
    std::shared_ptr<VelkaStub> stub(factory(shared_from_this(), index->second, instanceId));
    stubs_.emplace(key, stub);
    return stub;
}

void Session::endSession()
{
    // Detaching may release the last outside hold on this session; keep it
    // alive until the loops are done (not possible from the destructor,
    // where nobody holds it any more).
    std::shared_ptr<Session> self = weak_from_this().lock();
    for (auto& [type, list] : skeletons_)
        for (auto* skeleton : list)
            skeleton->endSession();
    listsByIndex_.clear();
    skeletons_.clear();
    targets_.clear();
    auto stubs = std::move(stubs_);
    stubs_.clear();
    for (auto& [key, stub] : stubs)
        stub->endSession();
    stubs.clear();
    owned_.clear();
}

} // namespace velka::internal
