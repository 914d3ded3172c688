# readxl's (libxls's) side of the xls benchmark's load: reads every sheet of FILE with every
# cell's value and prints the checksum every reader prints (see xls_check.py). Texts are kept
# as they are stored (no trimming) and no header row is taken.
#   Rscript xls_read.R FILE
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 1) stop("usage: Rscript xls_read.R FILE")
suppressPackageStartupMessages(library(readxl))
file <- args[[1]]
cells <- 0; numbers <- 0; total <- 0; texts <- 0; chars <- 0; utf8 <- 0
for (sheet in excel_sheets(file)) {
  frame <- read_excel(file, sheet = sheet, col_names = FALSE, trim_ws = FALSE,
                      .name_repair = "minimal")
  for (column in frame) {
    if (is.numeric(column)) {
      n <- sum(!is.na(column))
      cells <- cells + n; numbers <- numbers + n
      total <- total + sum(column, na.rm = TRUE)
    } else if (is.character(column)) {
      column <- column[!is.na(column) & column != ""]
      cells <- cells + length(column); texts <- texts + length(column)
      chars <- chars + sum(nchar(column, type = "chars"))
      utf8 <- utf8 + sum(nchar(column, type = "bytes"))
    } else {
      stop("unexpected column type ", class(column)[1])
    }
  }
}
cat(sprintf("cells %.0f numbers %.0f sum %.17g texts %.0f chars %.0f utf8 %.0f\n",
            cells, numbers, total, texts, chars, utf8))
