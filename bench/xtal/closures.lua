local function make_counter(step)
  local n = 0
  return function()
    n = n + step
    return n
  end
end
local function apply_twice(f, x) return f(f(x)) end
local function main()
  local total = 0
  for i = 0, 600000 - 1 do
    local c = make_counter(i & 7)
    c()
    c()
    total = total + c()
    total = total + apply_twice(function(x) return x + 1 end, i & 15)
  end
  local acc = 0
  local add = function(v) acc = acc + v end
  for i = 0, 2000000 - 1 do add(i & 3) end
  return total + acc
end
print(main())
