-- wrk script: what the client and browsers ask of the query server, in turn:
-- table pages, a place-name search, address lookups (client, JSON and web
-- page), the home page and /healthz.
local paths = {
  "/cgi-bin/getiplist.asp?PageNum=1&PageLine=50&qtype=0",
  "/cgi-bin/getiplist.asp?PageNum=20000&PageLine=50&qtype=0",
  "/cgi-bin/getiplist.asp?PageNum=2&PageLine=50&qtype=1&qstr=%B1%B1%BE%A9",
  "/cgi-bin/getclientip.asp?IP=202.096.134.133",
  "/cgi-bin/getclientip.asp?IP=240e::1",
  "/api/v1/ip/8.8.8.8",
  "/lookup?ip=1.0.1.5",
  "/",
  "/healthz",
}
local i = 0

init = function(args)
  i = math.random(#paths) - 1
end

request = function()
  i = i % #paths + 1
  return wrk.format("GET", paths[i])
end

local bad = 0
response = function(status, headers, body)
  if status >= 400 and bad < 5 then
    bad = bad + 1
    io.write("status ", status, ": ", body:sub(1, 120), "\n")
  end
end
