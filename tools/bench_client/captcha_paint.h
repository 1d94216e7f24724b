#pragma once

// The captcha dialog opened runs times: prints the median time from the open request to the page's first
// contentful paint and to its load's end.
int captchaPaint(int runs);
