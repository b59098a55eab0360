# cmake -DMODULE=... -DWORKER="a.js|b.js" -DOUT=... -P bundle.cmake: writes
# OUT, one function converterWorker() holding the module's script and then
# the worker's files in the order given.
file(READ ${MODULE} module)
set(worker "")
string(REPLACE "|" ";" worker_files "${WORKER}")
foreach(name IN LISTS worker_files)
  file(READ ${name} text)
  string(APPEND worker "${text}\n")
endforeach()
file(WRITE ${OUT} "// The converter's worker: started by app.js from this function's text.\n"
                  "function converterWorker() {\n${module}\n${worker}}\n")
