# Reads the first worksheet of an .xlsx with readxl, as an R user would, and fails unless
# it holds the expected number of rows: Rscript readxl_read.R WORKBOOK ROWS
args <- commandArgs(trailingOnly = TRUE)
cells <- readxl::read_xlsx(args[1], col_names = FALSE)
if (nrow(cells) != as.integer(args[2]) || ncol(cells) != 4) quit(status = 1)
