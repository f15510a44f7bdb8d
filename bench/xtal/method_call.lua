local Calc = {}
Calc.__index = Calc
function Calc.new() return setmetatable({}, Calc) end
function Calc:add(a, b) return a + b end
local function main()
  local c = Calc.new()
  local s = 0
  for i = 0, 5000000 - 1 do s = c:add(s, 1) end
  return s
end
print(main())
