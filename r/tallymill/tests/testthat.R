library(testthat)
library(tallymill)
test_check("tallymill")
