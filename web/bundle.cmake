# cmake -DMODULES="a.js|b.js" -DWORKER="c.js|d.js" -DOUT=... -P bundle.cmake:
# writes OUT, one function converterWorker() holding the modules' scripts and
# then the worker's files, in the order given.
set(text "")
foreach(list IN ITEMS MODULES WORKER)
  string(REPLACE "|" ";" files "${${list}}")
  foreach(name IN LISTS files)
    file(READ ${name} part)
    string(APPEND text "${part}\n")
  endforeach()
endforeach()
file(WRITE ${OUT} "// The converter's worker: started by app.js from this function's text.\n"
                  "function converterWorker() {\n${text}}\n")
