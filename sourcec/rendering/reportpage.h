// The report page of qxdb report: one self-contained HTML5 document (no
// script, nothing fetched from elsewhere) with the tables of the most
// downloaded files of all time, of the last 7 and the last 30 days, each
// drawn with bars scaled to its largest count and with each file's move,
// and a chart of the downloads per day between the snapshots; the numbers
// behind every bar stand in the page as text.
#pragma once

#include <string>

#include "periods.h"

namespace qx {

std::string RenderReport(const ReportData& report);

}  // namespace qx
