// The commands of lumenoctl. Each returns the process exit status: 0 success, 1 the operation
// ended in error, 2 usage error, 3 cancelled.
#pragma once

int run_decode(int argc, char** argv);  // decode FILE [--out DIR]
int run_table(int argc, char** argv);   // table MEASURES [...]
int run_ppb(int argc, char** argv);     // ppb MEASURES --calibration FILE [...]
int run_compile(int argc, char** argv); // compile SETUP --station ID
int run_plot(int argc, char** argv);    // plot MEASURES (--column NAME... | --tab TAB) ...
// Everything else: [--setup FILE] [--station ID] LINE ... COMMAND [ARGS]
int run_online(int argc, char** argv);
void print_usage();
