#pragma once

// Where Proxmox VE keeps a virtual machine, which is known by its numeric id.

#include <string>
#include <vector>

namespace zfs {

inline constexpr char kVmStore[] = "/var/lib/vz";  // the disks are in images/ID below it
inline constexpr char kVmConfigFolder[] = "/etc/pve/qemu-server/";
inline constexpr char kVmSnapshotMark[] = "quobelproxmox";

// The -not pattern that names the machine, as "300" and "*/300.conf" do; null when none does.
// `trace` is the number of the -debug3 line for each comparison.
const std::string* find_exclusion(const std::string& id, const std::vector<std::string>& not_list, int trace);

}  // namespace zfs
