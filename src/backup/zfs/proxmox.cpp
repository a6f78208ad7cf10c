/*
 * Finds the first -not pattern whose file name, without its extension, holds exactly an id's
 * digits.
 */
#include "backup/zfs/proxmox.h"

#include "foundation/console.h"
#include "foundation/paths.h"
#include "foundation/text.h"

namespace zfs {

const std::string* find_exclusion(const std::string& id, const std::vector<std::string>& not_list, int trace) {
  for (size_t i = 0; i < not_list.size(); ++i) {
    const std::string excluded_id = keep_digits(extract_name_noext(not_list[i]));
    print_debug3("%d: notfiles  %03zu temp |%s| ", trace, i, excluded_id.c_str());
    // Points into not_list, so it is valid only while that list is unchanged.
    if (excluded_id == id) return &not_list[i];
  }
  return nullptr;
}

}  // namespace zfs
