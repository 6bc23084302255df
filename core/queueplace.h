#pragma once

// Where a report joins the setup service's queue: behind the reports that
// wait there, or before them ("opened", which goes out first).
enum class QueuePlace { Back, Front };
