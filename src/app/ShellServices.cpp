/*
 * Holds the process-wide services object, created with unset callbacks on first use.
 */
#include "app/ShellServices.h"

namespace ov {

ShellServices& ShellServices::shared() {
    static ShellServices services;
    return services;
}

} // namespace ov
