// The findings of one template that exists: what its bytes will do to its
// screen (template_facts.h), one warning each.
#ifndef BDAY_BDAYCTL_TEMPLATE_FINDINGS_H_
#define BDAY_BDAYCTL_TEMPLATE_FINDINGS_H_

#include "bdayctl/findings.h"
#include "bdayctl/host_setup.h"
#include "fileio/host.h"

namespace bday::bdayctl {

// Appends the findings of the template `file`; an error when it cannot be
// read.
void AddTemplateFindings(fileio::Host& host, const HostFile& file, Findings& findings);

}  // namespace bday::bdayctl

#endif  // BDAY_BDAYCTL_TEMPLATE_FINDINGS_H_
