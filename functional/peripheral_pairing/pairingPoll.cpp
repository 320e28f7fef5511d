#include "peripheral_pairing/pairingPoll.h"

#include <climits>
#include <cstdlib>
#include <new>

#include "eventlog/eventlog.h"
#include "peripheral_pairing/pairingEnvironment.h"

namespace {

void normalise(timespec* t)
{
    while (t->tv_nsec >= 1000000000L) {
        t->tv_nsec -= 1000000000L;
        ++t->tv_sec;
    }
    while (t->tv_nsec < 0) {
        t->tv_nsec += 1000000000L;
        --t->tv_sec;
    }
}

void addMs(timespec* t, long ms)
{
    t->tv_sec += ms / 1000;
    t->tv_nsec += (ms % 1000) * 1000000L;
    normalise(t);
}

bool armed(const pollTableItem* item)
{
    return item->deadline.tv_sec != -1;
}

bool notAfter(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec);
}

pollTableItem* find(pollTableItem* head, int flag)
{
    for (; head; head = head->next)
        if (head->flag == flag)
            return head;
    return nullptr;
}

void armFlags(pollTableItem* head, int flags, int offset)
{
    for (; head; head = head->next)
        if (head->flag & flags) {
            setNextTime(&head->deadline, head->interval + offset);
        }
}

void disarmFlags(pollTableItem* head, int flags)
{
    for (; head; head = head->next)
        if (head->flag & flags)
            head->deadline.tv_sec = -1;
}

void freeList(pollTableItem** head)
{
    while (*head) {
        pollTableItem* next = (*head)->next;
        delete *head;
        *head = next;
    }
}

// Walks one list; false when the walk was stopped by the clean-up.
bool runDue(pairingCommon* common, pollTableItem* head, void* argument, const timespec& now)
{
    for (pollTableItem* item = head; item; item = item->next) {
        if (!armed(item) || !notAfter(item->deadline, now))
            continue;
        addMs(&item->deadline, item->interval);
        item->action(argument);
        if (common->stopActions)
            return false;
    }
    return true;
}

} // namespace

void setNextTime(timespec* deadline, int ms)
{
    pairingEnvironmentGet()->now(deadline);
    addMs(deadline, ms);
}

void polltableAddItem(pollTableItem** head, int flag, int interval, void (*action)(void*))
{
    if (find(*head, flag)) {
        eventlog("peripheral_pairing: polltableAddItem already exists\n");
        return;
    }
    auto* item = new (std::nothrow) pollTableItem{flag, interval, action, {-1, 0}, *head};
    if (!item) {
        eventlog("peripheral_pairing: polltableAddItem out of memory\n");
        return;
    }
    *head = item;
}

void polltableAddInstance(pairingInstance* instance, int flag, int interval, void (*action)(void*))
{
    polltableAddItem(&instance->instanceActions, flag, interval, action);
}

void polltableAddCommon(pairingCommon* common, int flag, int interval, void (*action)(void*))
{
    polltableAddItem(&common->commonActions, flag, interval, action);
}

void polltableSetInterval(pairingInstance* instance, int flag, int interval)
{
    if (pollTableItem* item = find(instance->instanceActions, flag))
        item->interval = interval;
}

void addInstancePollWithOffset(pairingInstance* instance, int flags, int offset)
{
    armFlags(instance->instanceActions, flags, offset);
}

void addInstancePoll(pairingInstance* instance, int flags)
{
    addInstancePollWithOffset(instance, flags, 0);
}

void setInstancePoll(pairingInstance* instance, int flags)
{
    disarmFlags(instance->instanceActions, ~flags);
    armFlags(instance->instanceActions, flags, 0);
}

void removeInstancePoll(pairingInstance* instance, int flags)
{
    disarmFlags(instance->instanceActions, flags);
}

void resetInstancePoll(pairingInstance* instance)
{
    disarmFlags(instance->instanceActions, -1);
}

int isInstancePoll(pairingInstance* instance, int flags)
{
    for (pollTableItem* item = instance->instanceActions; item; item = item->next)
        if ((item->flag & flags) && armed(item))
            return 1;
    return 0;
}

void addCommonPoll(pairingCommon* common, int flags)
{
    armFlags(common->commonActions, flags, 0);
}

void removeCommonPoll(pairingCommon* common, int flags)
{
    disarmFlags(common->commonActions, flags);
}

int getPollTimeout(pairingCommon* common)
{
    timespec now;
    pairingEnvironmentGet()->now(&now);
    timespec earliest{0x7fffffff, 0};
    auto visit = [&](pollTableItem* head) {
        for (; head; head = head->next) {
            if (!armed(head))
                continue;
            if (notAfter(head->deadline, now))
                return false;
            if (notAfter(head->deadline, earliest))
                earliest = head->deadline;
        }
        return true;
    };
    for (pairingInstance* instance = common->instances; instance; instance = instance->next)
        if (!visit(instance->instanceActions))
            return 0;
    if (!visit(common->commonActions))
        return 0;
    timespec diff{earliest.tv_sec - now.tv_sec, earliest.tv_nsec - now.tv_nsec};
    normalise(&diff);
    if (diff.tv_sec < 0)
        return 0;
    if (diff.tv_sec >= 2146483)
        return INT_MAX;
    return static_cast<int>(diff.tv_sec * 1000 + diff.tv_nsec / 1000000L);
}

void handlePollAction(pairingCommon* common)
{
    common->stopActions = false;
    timespec now;
    pairingEnvironmentGet()->now(&now);
    for (pairingInstance* instance = common->instances; instance && !common->stopActions; instance = instance->next)
        if (!runDue(common, instance->instanceActions, instance, now))
            return;
    runDue(common, common->commonActions, common, now);
}

void polltableInstanceFree(pairingInstance* instance)
{
    freeList(&instance->instanceActions);
    if (instance->common)
        instance->common->stopActions = true;
}

void polltableCommonFree(pairingCommon* common)
{
    freeList(&common->commonActions);
}

namespace {

struct typeRow {
    const char* shortName;
    const char* displayName;
    int limit;
};

const typeRow types[] = {
    {"na", "Undefined", 0},   {"halvek", "Halvek", 1}, {"Camera", "Camera", -1}, {"VoiceFollower", "VoiceFollower", 1},
    {"Camera", "Camera", -1}, {"Camera", "Camera", 0}, {"???", "Unknown", 0},
};

} // namespace

const char* peripheralType_as_str(int type)
{
    if (type < 0 || type >= 6)
        return "???";
    return types[type].shortName;
}

const char* getPeripheralTypeString(int type, bool showUnset)
{
    if (type < 0 || type >= 7 || ((type == 0 || type == 6) && !showUnset)) {
        eventlog("peripheral_pairing: Unknown peripheral device type %d\n", type);
        return "";
    }
    return types[type].displayName;
}

int getPeripheralNumberLimit(int type)
{
    if (type < 0 || type >= 7)
        return 0;
    return types[type].limit;
}

int getPeripheralIsPersistent(int type)
{
    return type == 1;
}
