/*
 * Judges a subfolder by its name alone: a leading dot or an exact, case-sensitive SKIP_DIRS match
 * prunes it.
 */
#include "files/tree_walk.h"

#include "files/collector.h"

namespace ostrel {

bool is_pruned_dir(const QString& name)
{
    if (name.startsWith(QLatin1Char('.')))
        return true;
    for (const char* skip : SKIP_DIRS) {
        if (name == QLatin1String(skip))
            return true;
    }
    return false;
}

} // namespace ostrel
