/*
 * Gathers the macro values for one moment of the call from the caller record, the configuration
 * and the last file lookup; the dlf fields show whichever lookup came last, so SessionMacros must
 * run after it.
 */
#include "call/door_session.h"

namespace verdax {

MacroValues SessionMacros(const DoorSession& session) {
  MacroValues values;
  values.fullName = session.caller.fullName;
  values.firstName = session.caller.firstName;
  values.lastName = session.caller.lastName;
  values.lastOnDate = session.caller.lastOnDate;
  values.securityLevelText = session.caller.securityLevelText;
  values.dlfName = session.lastLookup.shownName;
  values.dlfSize = session.lastLookup.sizeText;
  values.dlfDate = session.lastLookup.dateText;
  values.dlfDesc = session.lastDescription;
  values.bbsName = session.config.bbsName;
  values.from = session.caller.location;
  values.version = session.versionText;
  return values;
}

}  // namespace verdax
