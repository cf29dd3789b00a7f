// The capabilities of the simulated objects and the values they read.
#pragma once

#include <string>
#include <vector>

#include "sim_world.h"

namespace maidsim {

// Caller holds the world's mutex for all of these.
std::vector<MaidCapInfo> CapsOf(World& world, const Object& object);
const MaidCapInfo* FindCapIn(const std::vector<MaidCapInfo>& caps, uint32_t id);
// The identifiers capability 7 lists.
std::vector<uint32_t> ChildrenOf(World& world, const Object& object);
Picture* FindPicture(World& world, uint32_t camera, uint32_t item);
// The elements of an enumeration as CapGetArray copies them.
std::string EnumBytes(const EnumSetting& e);
void FillEnumHeader(const EnumSetting& e, MaidEnum& out);

}  // namespace maidsim
