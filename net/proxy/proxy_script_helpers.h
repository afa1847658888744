// The standard helper functions of proxy auto-configuration scripts that
// need no host services, written in JavaScript: isPlainHostName,
// dnsDomainIs, localHostOrDomainIs, isResolvable, isInNet, dnsDomainLevels,
// shExpMatch, weekdayRange, dateRange and timeRange. They build on the
// native dnsResolve and myIpAddress of the evaluator.
#pragma once

extern const char ProxyScriptHelpers[];
