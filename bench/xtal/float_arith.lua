local function main()
  local x = 0.0
  local y = 100.0
  local vx = 1.25
  local vy = 0.0
  local bounces = 0
  for i = 0, 12000000 - 1 do
    vy = vy - 0.5
    x = x + vx * 0.25
    y = y + vy * 0.0625
    if x > 320.0 then x = x - 320.0 end
    if y < 0.0 then
      y = -y
      vy = -vy
      bounces = bounces + 1
    end
  end
  return bounces + math.floor(x * 4) + math.floor(y * 32)
end
print(main())
