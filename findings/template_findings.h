// The findings of one template that exists: what its bytes will do to its
// screen (template_facts.h), one warning each.
#ifndef BDAY_FINDINGS_TEMPLATE_FINDINGS_H_
#define BDAY_FINDINGS_TEMPLATE_FINDINGS_H_

#include "fileio/host.h"
#include "findings/findings.h"
#include "setup/host_setup.h"

namespace bday::findings {

// Appends the findings of the template `file`; an error when it cannot be
// read.
void AddTemplateFindings(fileio::Host& host, const setup::HostFile& file, Findings& findings);

}  // namespace bday::findings

#endif  // BDAY_FINDINGS_TEMPLATE_FINDINGS_H_
