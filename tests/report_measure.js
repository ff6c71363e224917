// The layout of the report page as the browser made it, for
// report_check.py. report_browser_test.sh shows the page in the frame
// "page" of a page of its own, as wide as the window to measure (a browser
// window is never narrower than 500 pixels, a frame may be), with this
// script; once the page is in, what was measured goes, as JSON, into a
// <pre id="qx-measure"> of the outer page. The report page itself holds no
// script.
function measure(window, document) {
    "use strict";
    const box = (element) => {
        const r = element.getBoundingClientRect();
        return {left: r.left, right: r.right, top: r.top, bottom: r.bottom};
    };
    const out = {
        window: window.innerWidth,
        document: document.documentElement.scrollWidth,
        height: Math.ceil(document.body.getBoundingClientRect().bottom),
        cells: [],
        chart: null,
        columns: [],
        labels: [],
        trends: [],
    };
    for (const table of document.querySelectorAll("table")) {
        const section = table.closest("section").id;
        for (const row of table.rows) {
            for (const cell of row.cells) {
                out.cells.push(Object.assign(box(cell), {
                    section: section,
                    row: row.rowIndex,
                    column: cell.cellIndex,
                    // what the cell holds is wider than the cell: cut
                    cut: cell.scrollWidth > cell.clientWidth + 1,
                }));
            }
        }
    }
    const chart = document.querySelector(".chart");
    if (chart) {
        out.chart = box(chart);
        for (const column of chart.querySelectorAll(".col"))
            out.columns.push(Object.assign(box(column), {title: column.title}));
    }
    for (const label of document.querySelectorAll(".axis span")) {
        out.labels.push(Object.assign(box(label), {
            date: label.title,
            text: label.textContent,
            shown: getComputedStyle(label).display !== "none",
            anchor: label.classList.contains("start") ? "start" : label.classList.contains("end") ? "end" : "middle",
        }));
    }
    for (const trend of document.querySelectorAll("svg.trend")) {
        const row = trend.closest("tr");
        out.trends.push(Object.assign(box(trend), {
            section: trend.closest("section").id,
            name: row.cells[row.cells.length - 4].textContent,
        }));
    }
    return out;
}

document.getElementById("page").addEventListener("load", function () {
    "use strict";
    const pre = document.createElement("pre");
    pre.id = "qx-measure";
    pre.textContent = JSON.stringify(measure(this.contentWindow, this.contentDocument));
    document.body.appendChild(pre);
});
