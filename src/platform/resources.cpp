// Module resources: modules registered by name, each with resources found by
// type name and integer id. Resource bytes stay valid for the life of the
// process, so a pointer a library locked never dangles.
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fault_injection.h"
#include "platform.h"

namespace platform_impl {
namespace {

// Its address serves as both the HResource and the HGlobal. It carries its module's instance so
// that LoadResource and SizeofResource can check the owner without a lookup or a lock.
struct Resource {
    uint32_t instance = 0;
    std::vector<uint8_t> bytes;
};

struct Module {
    std::string name;
    uint32_t instance = 0;
    // The pointers refer to elements of ResourceState::store, which owns them.
    std::map<std::pair<std::u16string, uint32_t>, Resource*> resources;
};

// Instance handles are small non-zero 32-bit values with room between them.
constexpr uint32_t kFirstInstance = 0x00400000u;
constexpr uint32_t kInstanceStep = 0x00010000u;

struct ResourceState {
    std::mutex mutex;
    std::vector<Module> modules;
    // Adding at the end of a deque does not move its elements, so pointers in the maps and in
    // callers' hands stay valid. A vector could move them when it grows.
    std::deque<Resource> store;  // every resource ever added, never freed
};

ResourceState& State() {
    static ResourceState* state = new ResourceState;
    return *state;
}

// The caller must hold state.mutex. The result points into a vector and is good only until the
// next module is added.
Module* FindModule(ResourceState& state, uint32_t instance) {
    for (auto& module : state.modules)
        if (module.instance == instance) return &module;
    return nullptr;
}

// An integer id travels as a pointer with a value below 0x10000: id 5 is the pointer value 5 and
// must not be dereferenced. Null counts as id 0.
bool IsIntResource(const char16_t* name) { return reinterpret_cast<uintptr_t>(name) < 0x10000u; }

}  // namespace
}  // namespace platform_impl

namespace platform {

HResource FindResourceW(HModule module, const char16_t* name, const char16_t* type) {
    using namespace platform_impl;
    if (ShouldFail(Call::FindResourceW)) return nullptr;
    // Only integer ids name resources here; string names find nothing.
    if (type == nullptr || IsIntResource(type) || !IsIntResource(name)) return nullptr;
    const auto id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name));
    ResourceState& state = State();
    std::lock_guard lock(state.mutex);
    Module* found = FindModule(state, module);
    if (found == nullptr) return nullptr;
    // The type is compared as text, case included, not by its address.
    auto it = found->resources.find({std::u16string(type), id});
    return it == found->resources.end() ? nullptr : it->second;
}

// Nothing is loaded or allocated: the result is the same pointer, or null when the resource
// belongs to another module. GlobalFree does not know it and would hand it back.
HGlobal LoadResource(HModule module, HResource resource) {
    using namespace platform_impl;
    if (resource == nullptr) return nullptr;
    auto* res = static_cast<Resource*>(resource);
    return res->instance == module ? res : nullptr;
}

void* LockResource(HGlobal resource) {
    using namespace platform_impl;
    if (resource == nullptr) return nullptr;
    // For a resource of size 0 this pointer may be null, so null alone does not prove that the
    // resource is missing.
    return static_cast<Resource*>(resource)->bytes.data();
}

uint32_t SizeofResource(HModule module, HResource resource) {
    using namespace platform_impl;
    if (resource == nullptr) return 0;
    auto* res = static_cast<Resource*>(resource);
    return res->instance == module ? static_cast<uint32_t>(res->bytes.size()) : 0;
}

}  // namespace platform

extern "C" {

uint32_t PlatformModuleInstance(const char* module) {
    using namespace platform_impl;
    if (module == nullptr) return 0;
    ResourceState& state = State();
    std::lock_guard lock(state.mutex);
    for (const auto& m : state.modules)
        if (m.name == module) return m.instance;
    return 0;
}

uint32_t PlatformRegisterModule(const char* module) {
    using namespace platform_impl;
    if (module == nullptr) return 0;
    ResourceState& state = State();
    std::lock_guard lock(state.mutex);
    // Registering a name again returns the first instance, with the resources it already has.
    for (const auto& m : state.modules)
        if (m.name == module) return m.instance;
    Module added;
    added.name = module;
    // Modules are only ever appended, so the count gives an unused value: the first gets
    // 0x00400000 and the third 0x00420000.
    added.instance = kFirstInstance + kInstanceStep * static_cast<uint32_t>(state.modules.size());
    state.modules.push_back(std::move(added));
    return state.modules.back().instance;
}

int32_t PlatformAddResource(uint32_t instance, const char16_t* type, uint32_t id, const void* data,
                            uint32_t size) {
    using namespace platform_impl;
    // An id above 0xFFFF could never be found again, because FindResourceW would take it for a
    // string pointer.
    if (type == nullptr || (data == nullptr && size != 0) || id > 0xFFFFu) return -1;
    ResourceState& state = State();
    std::lock_guard lock(state.mutex);
    Module* module = FindModule(state, instance);
    if (module == nullptr) return -1;
    Resource& res = state.store.emplace_back();
    res.instance = instance;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size != 0) res.bytes.assign(bytes, bytes + size);
    // Adding the same type and id again redirects the entry to the new bytes. The earlier Resource
    // stays in store, so pointers already locked still read the old bytes.
    module->resources[{std::u16string(type), id}] = &res;
    return 0;
}

}  // extern "C"
